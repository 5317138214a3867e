/*
 * Maps an error number to a fixed Spanish phrase through a single switch, with no state and no
 * locale involved. Numbers that mean the same to the user share a phrase, and a number without a
 * case is put in the text itself. The code comes in as an argument and the global errno is not
 * read, so a caller has to save errno before another call can change it.
 */
#include "platform/SystemErrorText.h"

#include <cerrno>

namespace ulv {

std::string errnoReason(int code)
{
    // Case labels must differ in value, so a name that is an alias on Linux cannot be added beside
    // its twin: EWOULDBLOCK, for one, is already covered by EAGAIN.
    switch (code) {
    case ENOENT:
        return "el archivo o la carpeta no existe";
    case EACCES:
    case EPERM:
        return "no hay permiso para leer o escribir el archivo";
    case ENOSPC:
        return "no queda espacio en el disco";
    // Kept apart from ENOSPC because a user's quota can run out while the disk still has room.
    case EDQUOT:
        return "se agotó el espacio que tu usuario puede ocupar en el disco";
    case EFBIG:
        return "el archivo es demasiado grande para el disco";
    case EROFS:
        return "el disco es de solo lectura";
    case EIO:
        return "error de lectura o escritura en el disco";
    case EEXIST:
        return "ya existe un archivo con ese nombre";
    case ENOTEMPTY:
        return "la carpeta no está vacía";
    case ENOTDIR:
        return "una parte de la ruta no es una carpeta";
    case EISDIR:
        return "la ruta es una carpeta, no un archivo";
    case ENAMETOOLONG:
        return "el nombre del archivo es demasiado largo";
    // Renames and hard links cannot cross mount points; a move has to copy and delete instead.
    case EXDEV:
        return "el origen y el destino están en discos distintos";
    // Opening a symbolic link with O_NOFOLLOW gives this number as well as a chain of links that
    // is too long, hence the two readings.
    case ELOOP:
        return "la ruta pasa por un enlace simbólico que no se sigue, o por demasiados enlaces";
    case EMLINK:
        return "la carpeta tiene demasiados enlaces";
    case EBUSY:
        return "el archivo o el disco está en uso";
    // Linux gives this for writing to a program file that is being executed.
    case ETXTBSY:
        return "el archivo está en uso por un programa";
    case EINVAL:
        return "el sistema no admite esta operación con estos datos";
    case ENOTSUP: // the same number as EOPNOTSUPP on Linux
    case ENOTTY:  // an inquiry (ioctl) the file system does not know
        return "el disco no admite esta operación";
    case ENOSYS:
        return "el sistema no admite esta operación";
    // EMFILE is the limit of this process and ENFILE that of the whole system, so the phrases name
    // different culprits.
    case EMFILE:
        return "ULV Fotos tiene demasiados archivos abiertos";
    case ENFILE:
        return "el sistema tiene demasiados archivos abiertos";
    case ENOMEM:
    case ENOBUFS:
        return "no queda memoria suficiente";
    case ENODEV:
    case ENXIO:
        return "el dispositivo no está disponible";
    case ENOMEDIUM:
        return "no hay ningún disco ni tarjeta en la unidad";
    case EMEDIUMTYPE:
        return "la unidad no reconoce el disco que tiene puesto";
    // Linux file systems such as ext4 and XFS report damaged structures with this number, and
    // failed checksums with EBADMSG.
    case EUCLEAN:
        return "el sistema de archivos del disco está dañado y necesita una revisión";
    case EBADMSG:
        return "los datos guardados en el disco están dañados";
    case EILSEQ:
        return "el nombre del archivo tiene caracteres que el disco no admite";
    case ENOLCK:
        return "el disco o la carpeta de red no permite bloquear el archivo";
    case EDEADLK:
        return "el archivo está bloqueado por otra operación";
    // Encrypted folders on Linux give this while their key has not been loaded.
    case ENOKEY:
        return "la carpeta está cifrada y sigue bloqueada";
    case EKEYEXPIRED:
    case EKEYREVOKED:
    case EKEYREJECTED:
        return "la clave que abre la carpeta cifrada ya no es válida";
    case ENODATA:
        return "el archivo no tiene los datos pedidos";
    case ESTALE:
        return "la carpeta de red ya no está disponible";
    case ENOTCONN:
        return "el disco de red no está conectado";
    case EREMOTEIO:
        return "error de lectura o escritura en el disco externo o de red";
    case EHOSTDOWN:
        return "el equipo que comparte la carpeta de red está apagado";
    case EHOSTUNREACH:
    case ENETUNREACH:
        return "no se llega por la red al equipo que comparte la carpeta";
    case ENETDOWN:
    case ENONET:
        return "la red no está disponible";
    case ECONNABORTED:
    case ECONNRESET:
    case ENETRESET:
    case ENOLINK:
    case ESHUTDOWN:
        return "se cortó la conexión con la carpeta de red";
    case ECONNREFUSED:
        return "el equipo que comparte la carpeta de red rechazó la conexión";
    case ECOMM:
    case EPROTO:
        return "falló la comunicación con el disco o la carpeta de red";
    case ETIMEDOUT:
        return "se agotó el tiempo de espera";
    case EAGAIN:
        return "el recurso no está disponible por ahora";
    case EINTR:
        return "la operación se interrumpió";
    case ECANCELED:
        return "la operación se canceló";
    case EBADF:
        return "el archivo ya no está abierto";
    // A size or offset does not fit the type that should hold it.
    case EOVERFLOW:
        return "el archivo es demasiado grande para leerlo";
    case EPIPE:
        return "el otro programa cerró la conexión";
    case ENOEXEC:
        return "el archivo no es un programa que este equipo pueda ejecutar";
    // The limit covers the arguments and the environment of the started program together.
    case E2BIG:
        return "la lista de archivos para el programa auxiliar es demasiado larga";
    // Takes 0 and negative numbers too: 0 gives "error del sistema 0", so ask only after a
    // failure.
    default:
        return "error del sistema " + std::to_string(code);
    }
}

} // namespace ulv

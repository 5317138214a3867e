// What the readers of every image family share that is not a reader of its own: the libraries'
// one-time set-up and the path form Qt's readers take.

#include "platform/ImageFormats.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace ulv::image_formats {

namespace {

void xmpLock(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock) {
        mutex->lock();
    } else {
        mutex->unlock();
    }
}

} // namespace

void initialiseImageLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // exiv2 reports every oddity of a file on standard error; a damaged file is our normal input.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP toolkit must be started before parallel reads; the lock serialises its namespace
        // registrations, which readMetadata may trigger from several threads.
        static std::recursive_mutex xmpMutex;
        Exiv2::XmpParser::initialize(xmpLock, &xmpMutex);
        // Lets exiv2 read the Exif of CR3 files.
        Exiv2::enableBMFF(true);
        // libheif is set up when it is first loaded (HeifOnDemand.cpp).
    });
}

QString qtPath(const std::filesystem::path& file)
{
    return QFile::decodeName(QByteArray(file.c_str()));
}

} // namespace ulv::image_formats

/*
 * Turns the movie module into players: the first request loads the module and finds its maker
 * function, and later requests reuse that function. The maker, the failure text and an optional
 * path share one static state. A path can therefore be chosen before the first load or after a
 * failed one.
 */
#include "detail/views/MoviePlayer.h"

#include "platform/OnDemandLibrary.h"
#include "platform/ResourcePaths.h"

#include <optional>

namespace ulv {
namespace {

using PlayerMaker = MoviePlayer* (*)(QWidget*);

struct ModuleState
{
    std::optional<std::filesystem::path> module;
    PlayerMaker maker = nullptr;
    QString failure;
};

ModuleState& moduleState()
{
    static ModuleState state;
    return state;
}

// The module stays loaded for the rest of the run; a failure is reported again at every call.
PlayerMaker loadPlayerMaker(QString& error)
{
    ModuleState& state = moduleState();
    // A kept failure text blocks another attempt until setMovieModule clears it.
    if (state.maker == nullptr && state.failure.isEmpty()) {
        const std::filesystem::path module =
            state.module.value_or(executablePath().parent_path() / ULV_MOVIE_MODULE).lexically_normal();
        std::string failure;
        state.maker =
            on_demand::loadModuleFunction<MoviePlayer*(QWidget*)>(module, "ulvMakeMoviePlayer", failure);
        state.failure = QString::fromStdString(failure);
    }
    error = state.failure;
    return state.maker;
}

} // namespace

std::unique_ptr<MoviePlayer> makeMoviePlayer(QWidget* parent, QString& error)
{
    if (const PlayerMaker maker = loadPlayerMaker(error)) {
        return std::unique_ptr<MoviePlayer>(maker(parent));
    }
    return nullptr;
}

void setMovieModule(const std::filesystem::path& module)
{
    ModuleState& state = moduleState();
    // After a load the path is ignored, since the maker found is the one used from then on.
    if (state.maker == nullptr) {
        state.module = module;
        state.failure.clear();
    }
}

} // namespace ulv

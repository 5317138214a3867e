#pragma once

// The detail screen's movie player: a video surface and the playback of one movie at a time. It comes
// from the movie module (detail/views/MovieModule.cpp), which alone links Qt Multimedia and its
// libraries; the program loads it the first time a movie is shown, so that a start does not load
// them. The module takes nothing from the program but this header's interface.
//
// Main thread only.

#include <QImage>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

class QWidget;

namespace ulv {

class MoviePlayer
{
public:
    // What the playback reports, on the main thread.
    struct Events
    {
        std::function<void(qint64 ms)> durationChanged;
        std::function<void(qint64 ms)> positionChanged;
        std::function<void(bool playing)> playingChanged;
    };

    virtual ~MoviePlayer() = default;

    // The video surface, a child of the parent the player was made with.
    virtual QWidget* view() = 0;
    // Opens `file` paused at its start, closing the movie before; `events` follow this movie only.
    virtual void open(const QString& file, Events events) = 0;
    // Stops and forgets the movie; the events no longer come.
    virtual void close() = 0;
    virtual bool hasMovie() const = 0;
    virtual bool playing() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 ms) = 0;
    // The frame the surface shows now (null before the first).
    virtual QImage currentFrame() const = 0;
};

// A player whose surface is a child of `parent`, from the movie module, loaded on the first call.
// Null, with the reason in `error`, when the module cannot be loaded.
std::unique_ptr<MoviePlayer> makeMoviePlayer(QWidget* parent, QString& error);

// Where the movie module is: by default beside the program, as installed and in the build tree. For
// programs that do not sit where the program does (tests). Once a module has loaded, it stays.
void setMovieModule(const std::filesystem::path& module);

} // namespace ulv

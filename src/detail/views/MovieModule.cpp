// The movie module: the detail screen's player over Qt Multimedia, built apart from the program so
// that only showing a movie loads Qt Multimedia and what it brings (PulseAudio, the audio codecs…).
// The program loads it through detail/views/MoviePlayer.cpp.
#include "detail/views/MoviePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace {

class MultimediaMoviePlayer final : public ulv::MoviePlayer
{
public:
    explicit MultimediaMoviePlayer(QWidget* parent) : m_view(new QVideoWidget(parent))
    {
        m_view->setObjectName(QStringLiteral("videoWidget"));
    }

    ~MultimediaMoviePlayer() override { delete m_player.data(); }

    QWidget* view() override { return m_view; }

    void open(const QString& file, Events events) override
    {
        close();
        // A child of the surface: a player closed but not yet deleted goes with it at the latest.
        m_player = new QMediaPlayer(m_view);
        m_player->setAudioOutput(new QAudioOutput(m_player));
        m_player->setVideoOutput(m_view.data());
        QObject::connect(m_player, &QMediaPlayer::durationChanged, m_player,
                         [report = std::move(events.durationChanged)](qint64 ms) { report(ms); });
        QObject::connect(m_player, &QMediaPlayer::positionChanged, m_player,
                         [report = std::move(events.positionChanged)](qint64 ms) { report(ms); });
        QObject::connect(m_player, &QMediaPlayer::playbackStateChanged, m_player,
                         [report = std::move(events.playingChanged)](QMediaPlayer::PlaybackState state) {
                             report(state == QMediaPlayer::PlayingState);
                         });
        m_player->setSource(QUrl::fromLocalFile(file));
    }

    void close() override
    {
        if (m_player == nullptr) {
            return;
        }
        m_player->pause();
        QObject::disconnect(m_player, nullptr, nullptr, nullptr);
        // Later: this may run inside one of the player's own signals.
        m_player->deleteLater();
        m_player = nullptr;
    }

    bool hasMovie() const override { return m_player != nullptr; }

    bool playing() const override
    {
        return m_player != nullptr && m_player->playbackState() == QMediaPlayer::PlayingState;
    }

    void play() override
    {
        if (m_player != nullptr) {
            m_player->play();
        }
    }

    void pause() override
    {
        if (m_player != nullptr) {
            m_player->pause();
        }
    }

    void seek(qint64 ms) override
    {
        if (m_player != nullptr) {
            m_player->setPosition(ms);
        }
    }

    QImage currentFrame() const override
    {
        return m_view != nullptr ? m_view->videoSink()->videoFrame().toImage() : QImage();
    }

private:
    QPointer<QVideoWidget> m_view;
    QPointer<QMediaPlayer> m_player;
};

} // namespace

extern "C" Q_DECL_EXPORT ulv::MoviePlayer* ulvMakeMoviePlayer(QWidget* parent)
{
    return new MultimediaMoviePlayer(parent);
}

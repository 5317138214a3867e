#pragma once

// The bar along the bottom of the timeline pane: "TU VIDA" with the birth year, the slider that
// travels through the years of the life, and a row of year chips, each with the first photo of its
// year. Main thread.

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QSlider;

namespace ulv {

class PhotoThumbnail;
class TimelineModel;
class YearChip;
struct PhotoAsset;

class LifeStrip : public QWidget
{
    Q_OBJECT

public:
    LifeStrip(TimelineModel& model, QWidget* parent);

    QSlider* slider() const { return m_slider; }
    const std::vector<YearChip*>& chips() const { return m_chips; }
    QWidget* sinceLabel() const { return m_since; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showScrub();

    TimelineModel& m_model;
    QWidget* m_since;
    QSlider* m_slider;
    QScrollArea* m_chipArea;
    QWidget* m_chipRow;
    std::vector<YearChip*> m_chips;
};

// One year of the life strip: its first photo (when it has one) and the year.
class YearChip : public QWidget
{
    Q_OBJECT

public:
    YearChip(TimelineModel& model, QWidget* parent);
    void setYear(int year, const PhotoAsset* firstPhoto);
    int year() const { return m_year; }
    bool hasThumbnail() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TimelineModel& m_model;
    int m_year = 0;
    PhotoThumbnail* m_thumbnail = nullptr;
    bool m_pressed = false;
};

} // namespace ulv

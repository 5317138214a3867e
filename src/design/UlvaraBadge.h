#pragma once

// A small capsule label: an optional icon and a one-line plain-text title, in the accent colour or in
// the muted ink colour, on a faint capsule of the same colour. Main thread.

#include <QWidget>

#include <optional>
#include <string>

namespace ulv::design {

class UlvaraBadge : public QWidget
{
public:
    UlvaraBadge(const QString& title, std::optional<std::string> icon, bool accent,
                QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<std::string> m_icon;
    bool m_accent;
    QFont m_font;
};

} // namespace ulv::design

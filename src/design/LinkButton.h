#pragma once

// A plain text button in the accent colour, without any frame, with an optional symbol before the
// text as high as a line. Drawn at 0.38 while disabled. Main thread.

#include <QAbstractButton>

#include <optional>
#include <string>

namespace ulv::design {

// How the link answers the pointer: underlined while hovered, or dimmed while pressed.
enum class LinkFeedback
{
    underlineWhileHovered,
    dimWhilePressed
};

class LinkButton : public QAbstractButton
{
public:
    LinkButton(const QString& text, const QFont& font, QWidget* parent = nullptr,
               LinkFeedback feedback = LinkFeedback::underlineWhileHovered,
               std::optional<std::string> symbol = std::nullopt);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSide() const;

    LinkFeedback m_feedback;
    std::optional<std::string> m_symbol;
};

} // namespace ulv::design

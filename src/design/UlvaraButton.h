#pragma once

// The push button of every screen, in two variants: primary (brand gradient, white text, an accent
// shadow) and secondary (translucent surface, ink text, hairline stroke), each regular or compact
// (narrower padding). A label is an optional icon and a text (plain text). Pressing dims the button
// to 0.8 and shrinks it to 0.98 over 0.15 s with an ease-out curve (no shrinking and no animation
// with reduced motion); a disabled button is drawn whole at 0.38. Main thread.

#include <QPushButton>

#include <optional>
#include <string>

class QVariantAnimation;

namespace ulv::design {

struct UlvaraButtonStyle
{
    bool primary = false;
    bool compact = false;
};

// The drawn figures of a button in one state, derived from the style, enabling and press progress
// (0 released, 1 pressed).
struct ButtonLook
{
    double horizontalPadding;
    double opacity;
    double scale;
    double fillOpacity; // secondary surface fill; 1 for the gradient
};
ButtonLook buttonLook(UlvaraButtonStyle style, bool enabled, double pressProgress, bool reduceMotion);

class UlvaraButton : public QPushButton
{
    Q_OBJECT

public:
    explicit UlvaraButton(const QString& text = {}, UlvaraButtonStyle style = {}, QWidget* parent = nullptr);

    UlvaraButtonStyle buttonStyle() const { return m_style; }
    void setButtonStyle(UlvaraButtonStyle style);
    // The icon drawn before the text (a symbol name); none by default. `side` in pixels.
    void setSymbol(std::optional<std::string> symbol, int side = 14);
    const std::optional<std::string>& symbol() const { return m_symbol; }
    // Where the icon and text sit between the paddings (centred by default).
    void setContentAlignment(Qt::Alignment alignment);
    // The label's font (Inter 12 semibold by default).
    void setLabelFont(const QFont& font);

    // Room kept around the drawn button for the primary variant's shadow.
    QMargins shadowMargins() const;
    // The drawn button inside the widget (without the shadow's room).
    QRectF buttonRect() const;
    double pressProgress() const { return m_pressProgress; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void animatePress(bool pressed);
    void paintButton(QImage& layer, const ButtonLook& look, const QRectF& body);

    UlvaraButtonStyle m_style;
    std::optional<std::string> m_symbol;
    int m_symbolSide = 14;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QFont m_labelFont;
    double m_pressProgress = 0.0;
    QVariantAnimation* m_pressAnimation;
};

} // namespace ulv::design

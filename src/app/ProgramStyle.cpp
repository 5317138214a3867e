/*
 * Wraps Fusion in a proxy style that answers icon requests with a recipe instead of a finished
 * icon. The recipe sits in an icon engine, and drawing, measuring or naming the icon runs it
 * through icon(), once for all copies. The engine's copies share one state object, so whichever is
 * used first fills it for the others.
 */
#include "app/ProgramStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ulv::app {
namespace {

// An icon made by `make` at its first use, for every copy of it at once.
class DeferredIconEngine final : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_state(std::make_shared<State>())
    {
        m_state->make = std::move(make);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // Whether the icon is empty is known only once it is made, so even this question runs the
    // recipe.
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("ulv-deferred"); }
    // Copies the shared pointer, not the icon, so a clone taken before the first use still profits
    // from it.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    struct State
    {
        std::function<QIcon()> make;
        std::optional<QIcon> icon;
    };

    const QIcon& icon()
    {
        // The optional marks the recipe as run even if it gave an empty icon, so it is not tried
        // again. Clearing the recipe then frees what it captured.
        if (!m_state->icon) {
            m_state->icon = m_state->make();
            m_state->make = nullptr;
        }
        return *m_state->icon;
    }

    std::shared_ptr<State> m_state;
};

class ProgramStyle final : public QProxyStyle
{
public:
    ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // The recipe asks the base style and not this one, which would answer a null option with
    // another deferred icon. A widget destroyed in the meantime reaches the base style as null.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        // The option lives for this call only.
        if (option != nullptr) {
            return QProxyStyle::standardIcon(icon, option, widget);
        }
        // The style and the widget may be gone by the icon's first use.
        return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()),
                                             asker = QPointer<QWidget>(const_cast<QWidget*>(widget)), icon] {
            QStyle* style = base ? base.data() : QApplication::style();
            return style->standardIcon(icon, nullptr, asker.data());
        }));
    }
};

} // namespace

QStyle* makeProgramStyle()
{
    return new ProgramStyle;
}

} // namespace ulv::app

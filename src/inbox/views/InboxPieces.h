#pragma once

// Small pieces of the inbox's screens: the filter chip (a capsule with the filter's title and its
// count) and a symbol on a rounded square of the accent colour. Main thread.

#include "design/UlvaraPalette.h"

#include <QAbstractButton>
#include <QFont>

#include <functional>
#include <optional>
#include <string>

namespace ulv {

class FilterChip : public QAbstractButton
{
public:
    FilterChip(const QString& title, QWidget* parent = nullptr);

    void setCount(long long count);
    long long count() const { return m_count; }
    // The chip of the current filter: semibold, in the accent colour.
    void setCurrent(bool current);
    bool current() const { return m_current; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    QString m_title;
    long long m_count = 0;
    bool m_current = false;
};

// The confirmation of a restore over `parent`'s window, without waiting: `title` in bold, `message`
// below, "Cancelar" (Escape) and "Restaurar" (Return). `confirmed` runs when "Restaurar" is pressed;
// closing it in any other way does nothing. The box is named `name` and deletes itself.
void confirmRestore(QWidget* parent, const QString& title, const QString& message, const QString& name,
                    std::function<void()> confirmed);

class SymbolTile : public QWidget
{
public:
    // `side` square, the symbol `symbolSide` large in the accent colour, on the accent at `opacity`.
    SymbolTile(const char* symbol, int side, int symbolSide, double radius, double opacity,
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const char* m_symbol;
    int m_symbolSide;
    double m_radius;
    double m_opacity;
};

} // namespace ulv

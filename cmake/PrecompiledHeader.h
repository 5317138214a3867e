// The headers most of the program's and the tests' files include, compiled once per target when the
// build asks for it (ULV_PCH). Each part is taken only where the target links what it needs.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#ifdef QT_CORE_LIB
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#endif

#ifdef QT_CONCURRENT_LIB
#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#endif

#ifdef QT_GUI_LIB
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#endif

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#endif

// GoogleTest's targets define this for every file that uses them.
#ifdef GTEST_HAS_PTHREAD
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef QT_TESTLIB_LIB
#include <QTest>
#endif
#endif

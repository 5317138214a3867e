#pragma once

// The report the studio sheet shows while a batch runs. Copies of the report arrive from the
// runner's thread through queued calls, so they may come late or out of order: a copy of an earlier
// export (another generation) or an older copy of the same report (lower sequence) is dropped.
//
// Main thread only.

#include "studio/StudioBatchRecords.h"

#include <QObject>

#include <optional>

namespace ulv::studio {

class StudioProgressModel : public QObject
{
    Q_OBJECT

public:
    explicit StudioProgressModel(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<StudioBatchReport>& report() const { return m_report; }
    // Replaces the report shown (the apply run keeps its own report here).
    void setReport(std::optional<StudioBatchReport> report);
    const Uuid& generation() const { return m_generation; }

    // A new export: a new generation, no report. Returns the generation.
    Uuid begin();
    // Shows `report` unless it belongs to another generation or is older than the copy shown.
    void publish(const StudioBatchReport& report, const Uuid& generation);

signals:
    void reportChanged();

private:
    std::optional<StudioBatchReport> m_report;
    Uuid m_generation = Uuid::random();
};

} // namespace ulv::studio

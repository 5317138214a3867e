/*
 * Keeps the report on show, letting a published copy through only if its generation is the current
 * one and its sequence is not behind.
 */
#include "studio/StudioProgressModel.h"

namespace ulv::studio {

void StudioProgressModel::setReport(std::optional<StudioBatchReport> report)
{
    m_report = std::move(report);
    emit reportChanged();
}

Uuid StudioProgressModel::begin()
{
    m_generation = Uuid::random();
    setReport(std::nullopt);
    return m_generation;
}

void StudioProgressModel::publish(const StudioBatchReport& report, const Uuid& generation)
{
    if (generation != m_generation) {
        return;
    }
    // An equal sequence passes; with 5 shown, a late 3 of the same report is dropped.
    if (m_report && m_report->id == report.id && m_report->sequence > report.sequence) {
        return;
    }
    setReport(report);
}

} // namespace ulv::studio

#include "moc_StudioProgressModel.cpp"

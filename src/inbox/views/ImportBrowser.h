#pragma once

// The inbox browser, the lower pane of the "Tiempo" screen: the scope bar, the progress of a plan
// being prepared, the period legend, the list of photos (the guide card, the filter chips and the
// inbox folder's reading status above the groups, or the state that explains an empty list) and
// the folder bar. It presents its own two sheets: the capture-date details of a photo and "Tu
// manera de organizar". Main thread.

#include "catalog/CatalogRecords.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

namespace ulv::design {
class SectionedGrid;
class SheetFrame;
class UlvaraLabel;
class UlvaraProgressBar;
} // namespace ulv::design

namespace ulv {

class FeatureLibrary;
class FilterChip;
class InboxBrowserModel;
class InboxEmptyStateView;
class InboxFolderBar;
class InboxFolderPrompt;
class InboxGridSource;
class InboxGuideCard;
class InboxScopeBar;
class PeriodLegend;
class PhotoStore;

class ImportBrowser : public QWidget
{
public:
    // Without a feature library the learned suggestions are left out.
    ImportBrowser(PhotoStore& store, FeatureLibrary* features, QWidget* parent = nullptr);
    ~ImportBrowser() override;

    InboxBrowserModel& model() const { return *m_model; }
    InboxScopeBar* scopeBar() const { return m_scopeBar; }
    QWidget* progressRow() const { return m_progressRow; }
    design::UlvaraLabel* progressText() const { return m_progressText; }
    PeriodLegend* legend() const { return m_legend; }
    design::SectionedGrid* grid() const { return m_grid; }
    InboxGridSource& gridSource() const { return *m_source; }
    InboxGuideCard* guideCard() const { return m_guide; }
    FilterChip* chip(std::size_t index) const { return m_chips[index]; }
    design::UlvaraLabel* folderStatus() const { return m_status; }
    // Below the status: the files and folders the scan left out for their names.
    design::UlvaraLabel* nonUtf8Names() const { return m_nonUtf8Names; }
    InboxEmptyStateView* emptyState() const { return m_emptyState; }
    InboxFolderPrompt* folderPrompt() const { return m_prompt; }
    InboxFolderBar* folderBar() const { return m_folderBar; }

    // The capture-date details of a photo (the tiles' "Ver fechas detectadas").
    void showCaptureDates(const PhotoAsset& photo);
    design::SheetFrame* captureDatesSheet() const { return m_detailsSheet; }
    // "Tu manera de organizar".
    void showLearning();
    design::SheetFrame* learningSheet() const { return m_learningSheet; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeScopeRow();
    QWidget* makeProgressRow();
    QWidget* makeTop();
    void listChanged();
    void refresh();
    void fitPrompt();
    void showContextMenu(int section, int item, QPoint globalPosition);

    PhotoStore& m_store;
    FeatureLibrary* m_features;
    InboxBrowserModel* m_model;
    InboxScopeBar* m_scopeBar = nullptr;
    QWidget* m_progressRow = nullptr;
    design::UlvaraProgressBar* m_progressBar = nullptr;
    design::UlvaraLabel* m_progressText = nullptr;
    PeriodLegend* m_legend = nullptr;
    design::SectionedGrid* m_grid = nullptr;
    InboxGridSource* m_source = nullptr;
    QWidget* m_top = nullptr;
    QWidget* m_guideRow = nullptr;
    InboxGuideCard* m_guide = nullptr;
    QWidget* m_chipRow = nullptr;
    std::array<FilterChip*, 4> m_chips{};
    QWidget* m_statusRow = nullptr;
    design::UlvaraLabel* m_status = nullptr;
    design::UlvaraLabel* m_nonUtf8Names = nullptr;
    QWidget* m_bottom = nullptr;
    InboxEmptyStateView* m_emptyState = nullptr;
    InboxFolderPrompt* m_prompt = nullptr;
    InboxFolderBar* m_folderBar = nullptr;
    QPointer<design::SheetFrame> m_detailsSheet;
    QPointer<design::SheetFrame> m_learningSheet;
};

} // namespace ulv

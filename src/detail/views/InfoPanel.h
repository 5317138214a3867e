#pragma once

// The information panel of the detail screen: what the catalog knows of the file (capture date and
// its source, a date assignment with its backup, camera, position, file, duration, creation on
// disk, the state), the user's own fields edited in place, and the stories that hold the photo with
// the ways to them, to the photo's day on the timeline and to the file.
//
// Main thread only. A text field is never rewritten while it has the focus, so a list being typed
// ("Ana, ") keeps what the user typed although the stored list reads "Ana".

#include "catalog/CatalogRecords.h"

#include <QWidget>

#include <optional>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace ulv {

class PhotoStore;

class InfoPanel : public QWidget
{
    Q_OBJECT

public:
    explicit InfoPanel(PhotoStore& store, QWidget* parent = nullptr);

    void setPhoto(const PhotoAsset& photo);

signals:
    void closeRequested();

private:
    void rebuildFacts();
    void rebuildStories();
    void refreshFields();
    void editPersonal(const std::function<void(PersonalInfo&)>& change);

    PhotoStore& m_store;
    PhotoAsset m_photo;
    // The rows are made again only when what they show changed: remade rows leave the panel
    // shorter for a moment, and its scroll area then jumps while the user types in a field.
    QVBoxLayout* m_facts; // rows 2 to 15
    std::optional<PhotoAsset> m_factsShown;
    QVBoxLayout* m_stories; // rows 26 to 32
    std::optional<std::string> m_storiesShown;
    QLineEdit* m_title;
    QLineEdit* m_place;
    QPlainTextEdit* m_notes;
    QLineEdit* m_people;
    QLineEdit* m_tags;
};

} // namespace ulv

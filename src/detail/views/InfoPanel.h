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
    QVBoxLayout* m_facts;   // rows 2 to 15, made again for every photo value
    QVBoxLayout* m_stories; // rows 26 to 32
    QLineEdit* m_title;
    QLineEdit* m_place;
    QPlainTextEdit* m_notes;
    QLineEdit* m_people;
    QLineEdit* m_tags;
};

} // namespace ulv

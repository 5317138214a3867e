/*
 * Edits one photo book: the fields, the chooser and the arrows change the project or the spread,
 * and a background render supplies the pages for the 3D view. Changes to the book go through
 * changeProject(), which stores and saves it, then calls refresh() to bring the widgets in line
 * and schedulePreview() to render what is now out of date. Renders may overlap, and a token lets
 * just the latest one deliver its result. The PDF export runs as a job of the store that can
 * outlive the editor, so its callback checks that the editor still exists. Everything except the
 * rendering itself runs on the main thread.
 */
#include "books/views/BookEditor.h"

#include "books/BookEditing.h"
#include "books/BookPdf.h"
#include "books/views/BookChooser.h"
#include "books/views/BookSceneView.h"
#include "design/Accessibility.h"
#include "design/FileDialogFolder.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSpinner.h"
#include "store/CountedNoun.h"
#include "store/ErrorText.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ulv::books {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A null `symbol` gives a button with text alone. `name` becomes the object name and must be
// Latin-1.
design::UlvaraButton* symbolButton(const char* symbol, const QString& text, design::UlvaraButtonStyle style,
                                   const char* name)
{
    auto* button = new design::UlvaraButton(text, style);
    if (symbol) {
        button->setSymbol(symbol);
    }
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// Returns the real save dialog as a function, so the editor can be given another way of choosing.
// The result is empty when the dialog is cancelled or yields no file. A name typed without an
// extension gets ".pdf".
PdfDestinationChooser dialogPdfDestinationChooser()
{
    return [](QWidget* parent, const std::filesystem::path& folder,
              const std::string& proposedName) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(parent ? parent->window() : nullptr, QStringLiteral("Exportar fotolibro"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.setDirectory(qs(folder.string()));
        dialog.selectFile(qs(proposedName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
    };
}

BookEditor::BookEditor(PhotoStore& store, FeatureLibrary& features, const PhotoBookProject& project,
                       PdfDestinationChooser chooser, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_store(store), m_features(features), m_project(project),
      m_chooser(std::move(chooser)), m_close(std::move(close))
{
    setObjectName(QStringLiteral("editorDeFotolibro"));
    // build() must come first, since refresh() and schedulePreview() use the widgets it creates.
    build();
    refresh();
    schedulePreview();
}

BookEditor::~BookEditor()
{
    // Overtaken renders are not cancelled and may still be running, so closing the editor waits
    // for them and no preview work outlives it.
    for (QFuture<BookPreview>& render : m_renders) {
        render.waitForFinished();
    }
}

void BookEditor::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header bar.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->setSpacing(12);
    auto* back = symbolButton("chevron.left", {}, {false, true}, "volver");
    connect(back, &QPushButton::clicked, this, [this] { m_close(); });
    header->addWidget(back);
    m_title = new QLineEdit(qs(m_project.title));
    m_title->setObjectName(QStringLiteral("tituloDelLibro"));
    m_title->setPlaceholderText(QStringLiteral("Título"));
    m_title->setFrame(false);
    m_title->setFont(design::uiFont(20, QFont::DemiBold));
    // textEdited fires for typing but not for setText(), so the update in refresh() does not come
    // back here as a new edit. The subtitle field below relies on the same signal.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        PhotoBookProject next = m_project;
        next.title = text.toStdString();
        changeProject(std::move(next));
    });
    header->addWidget(m_title, 1);
    m_template = new QComboBox;
    m_template->setObjectName(QStringLiteral("plantilla"));
    m_template->setToolTip(QStringLiteral("Plantilla del fotolibro"));
    m_template->setFixedWidth(150);
    for (const BookTemplate bookTemplate : kAllBookTemplates) {
        m_template->addItem(qs(std::string(title(bookTemplate))));
    }
    connect(m_template, &QComboBox::activated, this, [this](int index) {
        PhotoBookProject next = m_project;
        // The rows were added in the order of kAllBookTemplates, so the row is the index into it.
        // refresh() selects the row by the enum's numeric value, so that array has to keep the
        // enum's order. The clamp brings an index of -1 to 0 and one of 4 to 3.
        next.bookTemplate = kAllBookTemplates[static_cast<std::size_t>(std::clamp(index, 0, 3))];
        changeProject(std::move(next));
    });
    header->addWidget(m_template);
    auto* add = symbolButton("plus", QStringLiteral("Añadir fotos"), {false, false}, "anadirFotos");
    connect(add, &QPushButton::clicked, this, &BookEditor::openChooser);
    header->addWidget(add);
    auto* save = symbolButton(nullptr, QStringLiteral("Guardar"), {false, false}, "guardar");
    connect(save, &QPushButton::clicked, this, &BookEditor::saveNow);
    header->addWidget(save);
    m_pdf = symbolButton("square.and.arrow.up", QStringLiteral("PDF"), {true, false}, "exportarPDF");
    connect(m_pdf, &QPushButton::clicked, this, &BookEditor::startPdfExport);
    header->addWidget(m_pdf);
    column->addLayout(header);

    // Book area: the 3D book, or "Preparando el libro…" until the first pages arrive.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("areaDelLibro"));
    auto* stack = new QStackedLayout(area);
    // Both layers share the same area, and refresh() decides which is visible by whether a preview
    // has arrived.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_scene = new BookSceneView;
    m_preparing = new QWidget;
    auto* preparingColumn = new QVBoxLayout(m_preparing);
    preparingColumn->addStretch(1);
    preparingColumn->addWidget(new design::UlvaraSpinner(22), 0, Qt::AlignHCenter);
    preparingColumn->addWidget(new design::UlvaraLabel(QStringLiteral("Preparando el libro…"),
                                                       design::uiFont(design::kBodySize),
                                                       design::UlvaraPalette::inkMuted),
                               0, Qt::AlignHCenter);
    preparingColumn->addStretch(1);
    stack->addWidget(m_preparing);
    stack->addWidget(m_scene);
    // A child of the area but not in its layout, so it can float over the book; placeSpinner() has
    // to position it by hand.
    m_spinner = new design::UlvaraSpinner(16, area);
    m_spinner->setObjectName(QStringLiteral("trabajando"));
    column->addWidget(area, 1);

    // Spread bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(16);
    m_portada = symbolButton(nullptr, QStringLiteral("Portada"), {false, false}, "portada");
    m_portada->setCheckable(true);
    connect(m_portada, &QPushButton::toggled, this, &BookEditor::setClosed);
    bar->addWidget(m_portada);
    m_previous = symbolButton("chevron.left", {}, {false, false}, "pliegoAnterior");
    connect(m_previous, &QPushButton::clicked, this, [this] { setSpread(std::max(0, m_spread - 1)); });
    bar->addWidget(m_previous);
    m_counter = new design::UlvaraLabel({}, design::uiFont(design::kBodySize));
    m_counter->setObjectName(QStringLiteral("contadorDePliegos"));
    // Room for "200 / 200", so the arrows do not move as the counter changes.
    m_counter->setMinimumWidth(m_counter->fontMetrics().horizontalAdvance(QStringLiteral("000 / 000")));
    m_counter->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_counter);
    m_next = symbolButton("chevron.right", {}, {false, false}, "pliegoSiguiente");
    // Spreads count from 0, so a book of 5 stops at 4.
    connect(m_next, &QPushButton::clicked, this,
            [this] { setSpread(std::min(m_spread + 1, spreadCount(m_project) - 1)); });
    bar->addWidget(m_next);
    bar->addStretch(1);
    m_captions = new QCheckBox(QStringLiteral("Pies de foto"));
    m_captions->setObjectName(QStringLiteral("piesDeFoto"));
    connect(m_captions, &QCheckBox::toggled, this, [this](bool on) {
        PhotoBookProject next = m_project;
        next.captions = on;
        changeProject(std::move(next));
    });
    bar->addWidget(m_captions);
    bar->addWidget(new design::UlvaraLabel(QStringLiteral("Arrastra el libro para cambiar la vista"),
                                           design::uiFont(design::kCaptionSize),
                                           design::UlvaraPalette::inkMuted));
    column->addLayout(bar);

    // Cover row, then the notices.
    auto* coverRow = new QHBoxLayout;
    coverRow->setContentsMargins(18, 0, 18, 12);
    coverRow->setSpacing(12);
    m_subtitle = new QLineEdit(qs(m_project.subtitle));
    m_subtitle->setObjectName(QStringLiteral("subtitulo"));
    m_subtitle->setPlaceholderText(QStringLiteral("Subtítulo de portada"));
    connect(m_subtitle, &QLineEdit::textEdited, this, [this](const QString& text) {
        PhotoBookProject next = m_project;
        next.subtitle = text.toStdString();
        changeProject(std::move(next));
    });
    coverRow->addWidget(m_subtitle, 1);
    m_count =
        new design::UlvaraLabel({}, design::uiFont(design::kCaptionSize), design::UlvaraPalette::inkMuted);
    coverRow->addWidget(m_count);
    column->addLayout(coverRow);
    // Goes through the addresses of the two members so that the new labels are stored in the
    // members themselves. The order puts the notice about missing photos above the message.
    for (design::UlvaraLabel** line : {&m_notice, &m_messageLine}) {
        *line = new design::UlvaraLabel({}, design::uiFont(design::kCaptionSize),
                                        design::UlvaraPalette::inkMuted);
        (*line)->setWordWrap(true);
        (*line)->setContentsMargins(18, 0, 18, 10);
        column->addWidget(*line);
    }
    m_notice->setObjectName(QStringLiteral("fotosNoDisponibles"));
    m_messageLine->setObjectName(QStringLiteral("mensajeDelLibro"));
}

// Brings the widgets in line with the current state and changes none of that state, so it can be
// called after any change. It has to be called after each change to the fields it reads, because
// nothing else updates the buttons, lines and indicator.
void BookEditor::refresh()
{
    const int spreads = spreadCount(m_project);
    const std::vector<BookPhotoInput> inputs = photoInputs(m_store, m_project);
    // Setting a line edit's text moves its cursor to the end. While the user types, the text
    // already equals the title, so the cursor stays where it is.
    if (m_title->text().toStdString() != m_project.title) {
        m_title->setText(qs(m_project.title));
    }
    m_template->setCurrentIndex(static_cast<int>(m_project.bookTemplate));
    {
        // The check box reports changes made by code too. Without the blocker, setting it here
        // would call changeProject() from inside a refresh.
        const QSignalBlocker block(m_captions);
        m_captions->setChecked(m_project.captions);
    }
    m_counter->setText(qs(spreadCounter(m_spread, spreads)));
    m_previous->setEnabled(m_spread > 0 && !m_closed && !busy());
    m_next->setEnabled(m_spread < spreads - 1 && !m_closed && !busy());
    m_pdf->setEnabled(!busy() && !inputs.empty());
    m_count->setText(qs(countedNoun(m_project.photos.size(), "foto", "fotos") + " · guardado local"));
    // Compares the photos in the book with those found in the store: 12 chosen and 10 found gives
    // a gap of 2 to report. An empty notice hides its line.
    const std::string notice = unavailableNotice(m_project.photos.size(), inputs.size());
    m_notice->setText(qs(notice));
    m_notice->setVisible(!notice.empty());
    m_messageLine->setText(m_message);
    m_messageLine->setVisible(!m_message.isEmpty());
    m_preparing->setVisible(!hasPreview());
    m_scene->setVisible(hasPreview());
    m_spinner->setVisible(busy());
    placeSpinner();
}

// The busy indicator sits 18 px in from the book area's top-trailing corner.
void BookEditor::placeSpinner()
{
    // In an area 900 wide, an indicator 16 wide goes to x = 900 - 16 - 18 = 866. Raising it keeps
    // it above the two layers of the book.
    m_spinner->move(m_spinner->parentWidget()->width() - m_spinner->width() - 18, 18);
    m_spinner->raise();
}

void BookEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSpinner();
}

// The single way to change the book. An equal project returns early, so it costs neither a save
// nor a render.
void BookEditor::changeProject(PhotoBookProject project)
{
    if (project == m_project) {
        return;
    }
    m_project = std::move(project);
    // Fewer photos can mean fewer spreads, so the shown spread is brought back into range before
    // refresh() and schedulePreview() use it.
    m_spread = clampedSpread(m_project, m_spread);
    storeBook(m_features, m_project);
    saveBooks(m_features);
    refresh();
    schedulePreview();
}

// Out-of-range values are clamped. Asking for the spread already shown refreshes the widgets but
// renders nothing, because the preview key is unchanged.
void BookEditor::setSpread(int spread)
{
    m_spread = clampedSpread(m_project, spread);
    refresh();
    schedulePreview();
}

// Needs no new render, because a preview brings the cover together with the two pages. Before the
// first preview only the flag is kept, and the scene receives it when that preview arrives.
void BookEditor::setClosed(bool closed)
{
    m_closed = closed;
    if (hasPreview()) {
        m_scene->setInputs({m_pages[0], m_pages[1], m_cover, m_project.bookTemplate, m_spread, m_closed,
                            design::accessibility().reduceMotion});
    }
    refresh();
}

// Joins what the rendered pictures depend on, so equal keys mean the preview need not be made
// again. The ids stand in book order, so moving a photo to the front changes the key. Anything new
// that affects the drawing has to be added here; whether the book is closed is left out because it
// changes the scene and not the pictures.
std::string BookEditor::previewKey() const
{
    std::string key = std::string(title(m_project.bookTemplate)) + "|";
    for (const Uuid& id : m_project.photos) {
        key += id.toString();
    }
    return key + "|" + m_project.title + "|" + m_project.subtitle + "|" +
           (m_project.captions ? "true" : "false") + "|" + std::to_string(m_spread);
}

void BookEditor::schedulePreview()
{
    const std::string key = previewKey();
    if (key == m_renderedKey) {
        return;
    }
    // Recorded when the render starts, not when it ends, so a second call with the same state
    // while it runs does not start another.
    m_renderedKey = key;
    // Marks this render as the current one. If A is running when B starts, A's result finds B's
    // token and is dropped, and the running flag stays set until B ends.
    const Uuid token = Uuid::random();
    m_renderID = token;
    m_previewRunning = true;
    refresh();
    auto* watcher = new QFutureWatcher<BookPreview>(this);
    // Shared by the pool thread, which writes it before the render ends, and the handler, which
    // reads it after that, so it needs no lock.
    auto failure = std::make_shared<QString>();
    connect(watcher, &QFutureWatcher<BookPreview>::finished, this, [this, watcher, token, failure] {
        watcher->deleteLater();
        if (m_renderID != token) {
            return; // a newer preview owns the state
        }
        m_previewRunning = false;
        if (failure->isEmpty()) {
            const BookPreview preview = watcher->result();
            m_pages = {preview.left, preview.right};
            m_cover = preview.cover;
            m_scene->setInputs({m_pages[0], m_pages[1], m_cover, m_project.bookTemplate, m_spread, m_closed,
                                design::accessibility().reduceMotion});
        } else {
            // A failed render leaves the earlier pages in the scene and shows its error on the
            // message line.
            m_message = *failure;
        }
        refresh();
    });
    // The captures are filled here on the main thread, so the render works on its own copy of the
    // project and on inputs gathered from the store beforehand. Two pages make a spread: spread 3
    // asks for page index 6.
    QFuture<BookPreview> render =
        QtConcurrent::run([project = m_project, inputs = photoInputs(m_store, m_project),
                           index = 2 * m_spread, failure]() -> BookPreview {
            try {
                return renderBookPreview(project, inputs, index);
            } catch (const std::exception& error) {
                *failure = QString::fromStdString(describeError(error));
                return {};
            }
        });
    // Drops the finished renders so the list does not grow with each edit. Those still running
    // stay, because the destructor waits for them.
    std::erase_if(m_renders, [](const QFuture<BookPreview>& running) { return running.isFinished(); });
    m_renders.push_back(render);
    // Set after the handler is connected, so even a render that has already finished is reported.
    watcher->setFuture(render);
}

// An empty message hides the line, since refresh() shows it only when there is text.
void BookEditor::setMessage(QString message)
{
    m_message = std::move(message);
    refresh();
}

void BookEditor::saveNow()
{
    if (saveBooks(m_features)) {
        setMessage(QString::fromUtf8(kSavedMessage));
    } else if (m_features.storageError()) {
        // Nothing was written: the reason, never a "saved" that did not happen.
        setMessage(qs(*m_features.storageError()));
    } else {
        setMessage(QStringLiteral("No se pudo guardar el fotolibro."));
    }
}

void BookEditor::startPdfExport()
{
    // Asked before the dialog opens, so the user does not choose a name for an export that cannot
    // begin. BookPdfExport::start checks again, because another image job can begin while the
    // dialog is open.
    if (m_store.processingImages()) {
        setMessage(QString::fromUtf8(kExportBusyRefusal));
        return;
    }
    const std::vector<std::filesystem::path> originals = originalsFolderPaths(m_store);
    // An editor without a chooser behaves as if the dialog had been cancelled. A book titled
    // "Verano" is offered as "Verano.pdf".
    const std::optional<std::filesystem::path> destination =
        m_chooser
            ? m_chooser(this, design::fileDialogFolder({}, originals).toStdString(), m_project.title + ".pdf")
            : std::nullopt;
    if (!destination) {
        return;
    }
    std::string refused;
    // Set before the job starts, so that the callback's reset comes after it and cannot be
    // overwritten.
    m_exporting = true;
    // The job belongs to the store and goes on when the editor is closed. The pointer is then null
    // and the final message is dropped.
    QPointer<BookEditor> self(this);
    const BookPdfExport* job = BookPdfExport::start(
        m_store, m_project, photoInputs(m_store, m_project), *destination,
        [self](const QString& text, bool) {
            if (self) {
                // Cleared before setMessage(), whose refresh should already see the export as
                // over.
                self->m_exporting = false;
                self->setMessage(text);
            }
        },
        &refused);
    // No job means that it was refused and the callback will not run, so the flag is reset here
    // and the reason shown.
    if (!job) {
        m_exporting = false;
        setMessage(qs(refused));
        return;
    }
    // Reached only once the job has started, so a refused destination is not remembered for the
    // next dialog.
    design::rememberFileDialogChoice(qs(destination->string()), originals);
    refresh();
}

void BookEditor::openChooser()
{
    QPointer<BookEditor> self(this);
    openBookChooser(
        this, m_store,
        [self, fallback = m_project]() -> const PhotoBookProject& {
            return self ? self->m_project : fallback;
        },
        [self](PhotoBookProject project) {
            if (self) {
                self->changeProject(std::move(project));
            }
        },
        [self] {
            // The edits were already saved one by one in changeProject(); this saves once more
            // when the user presses "Listo".
            if (self) {
                saveBooks(self->m_features);
            }
        });
}

} // namespace ulv::books

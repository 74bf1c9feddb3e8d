#include "MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QWindow>

#include "EnterAsTab.h"
#include "ErrorDisplay.h"
#include "Glyphs.h"
#include "OptionForm.h"
#include "UiFont.h"
#include "core/DMForm.h"
#include "core/ProgramFolder.h"
#include "core/Regional.h"
#include "core/Settings.h"

namespace
{

constexpr int OuterWidth = 804;
constexpr int OuterHeight = 548;

TFormMain::Clock &installedClock()
{
    static TFormMain::Clock installed;
    return installed;
}

void setUpGrid(QTableView *grid)
{
    // The current row stays highlighted when the grid loses the focus.
    QPalette palette = grid->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    grid->setPalette(palette);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(false);
}

} // namespace

TFormMain::TFormMain(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setUpControls();
    connectHandlers();
    new KeyPreview(this, [this](char16_t &key) { FormKeyPress(key); });
    // A failed connect shows its message with the normal cursor, not under
    // the wait cursor of the command that connects.
    setNormalCursorHook([] {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    });
    placeOnScreen();
    runHandler([this] { FormCreate(); });
}

TFormMain::~TFormMain() = default;

void TFormMain::setClock(Clock clock)
{
    installedClock() = std::move(clock);
}

QDate TFormMain::today()
{
    return installedClock() ? installedClock()() : QDate::currentDate();
}

void TFormMain::setUpControls()
{
    setFont(uiFont());
    setBackgroundRole(QPalette::Button);
    for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2})
        picker->setDisplayFormat(regionalSettings().longDateFormat);
    btOption->setIcon(QIcon(optionGlyph()));
    btExit->setIcon(QIcon(exitGlyph()));
    for (QTableView *grid : {DBGridEh1, DBGridEh2, DBGridEh3})
        setUpGrid(grid);
    // First in the window's tab order, so it has the focus at start.
    PageControl1->setFocus();
}

void TFormMain::connectHandlers()
{
    connectHandler(ComboBox_sd, &QComboBox::activated, this, [this] { ComboBox_sdChange(); });
    connectHandler(btSUM, &QPushButton::clicked, this, [this] { btSUMClick(); });
    connectHandler(btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
    connectHandler(btOption, &QPushButton::clicked, this, [this] { btOptionClick(); });
    connectHandler(btExit, &QPushButton::clicked, this, [this] { btExitClick(); });
}

void TFormMain::placeOnScreen()
{
    // The frame is known only once the window manager has framed the window;
    // until then the whole size goes to the client area.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    resize(OuterWidth - frame.left() - frame.right(), OuterHeight - frame.top() - frame.bottom());
    if (const QScreen *where = screen()) {
        const QRect area = where->availableGeometry();
        move(area.x() + (area.width() - OuterWidth) / 2, area.y() + (area.height() - OuterHeight) / 2);
    }
}

void TFormMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        placeOnScreen();
    }
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    runHandler([this] { FormClose(); });
    event->accept();
}

// Writes the purchase records into the export document. Comes with the export.
void TFormMain::ExportCGJL() {}

void TFormMain::FormCreate()
{
    // The application title. Set as the application's name, not as its
    // display name: Qt appends a display name to every window caption.
    QCoreApplication::setApplicationName(applicationTitle());
    setWindowTitle(QStringLiteral("Meridane Ver9.0819"));
    const QDate now = today();
    DateTimePicker1->setDate(now);
    DateTimePicker2->setDate(now);
    PageControl1->setCurrentIndex(0);
    openSettingsFile();
    TempDir = programFolder() + QStringLiteral("Temp") + QDir::separator();
    QDir().mkdir(TempDir); // a failure shows at the first export
}

void TFormMain::FormKeyPress(char16_t &key)
{
    EnterAsTab(this, key);
}

void TFormMain::FormClose()
{
    // The record queries close here first (SQL_CGJL, SQL_XSJL, SQL_KCJL);
    // they come with the record queries.
    if (FormDM)
        FormDM->MainConnection.close();
}

// Sets the two dates from the picked period. Comes with the period presets.
void TFormMain::ComboBox_sdChange() {}

// Reconnects and runs the three record queries. Comes with the record queries.
void TFormMain::btSUMClick() {}

// Exports the purchase records. Comes with the export.
void TFormMain::btExportClick() {}

void TFormMain::btExitClick()
{
    close();
}

void TFormMain::btOptionClick()
{
    TFormOption dialog(this);
    dialog.exec();
}

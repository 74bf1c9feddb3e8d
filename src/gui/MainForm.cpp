#include "MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "EnterAsTab.h"
#include "ErrorDisplay.h"
#include "Glyphs.h"
#include "GridHeaders.h"
#include "OptionForm.h"
#include "ProgressDialog.h"
#include "ToolbarLook.h"
#include "UiFont.h"
#include "core/database/DMForm.h"
#include "core/work/MessageService.h"
#include "core/text/Periods.h"
#include "core/settings/ProgramFolder.h"
#include "core/report/PurchaseReport.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "core/records/Summarize.h"

namespace
{

constexpr int OuterWidth = 804;
constexpr int OuterHeight = 548;

TFormMain::Clock &installedClock()
{
    static TFormMain::Clock installed;
    return installed;
}

// Opens a folder in the file manager; whether it started is not looked at.
void systemFolderOpener(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

TFormMain::FolderOpener &installedFolderOpener()
{
    static TFormMain::FolderOpener installed = systemFolderOpener;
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
    setUpGridHeaders(grid);
}

// Shows the wait cursor over the whole application while it lives, so the
// normal cursor returns also when an error ends the work.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A grid shows its data source: the stored widths, or for a column without
// one the field's display width in digits (at least its title's width);
// the grid's current row follows the query's cursor, and back.
void bindGrid(QTableView *grid, RecordModel *source)
{
    grid->setModel(source);
    const QFontMetrics digits(grid->font());
    const QFontMetrics titles(grid->horizontalHeader()->font());
    for (int c = 0; c < source->columnCount(); ++c) {
        int width = source->columnWidth(c);
        if (width < 0) {
            const FieldDef &def = source->field(c).definition();
            width = std::max(def.displayWidth * digits.horizontalAdvance(QLatin1Char('0')),
                             titles.horizontalAdvance(def.displayLabel())) +
                    4;
        }
        grid->setColumnWidth(c, width);
    }
    const auto follow = [grid, source](int row) {
        if (row < 0 || row >= source->rowCount())
            return;
        const QModelIndex current = grid->currentIndex();
        if (current.isValid() && current.row() == row)
            return;
        grid->setCurrentIndex(source->index(row, current.isValid() ? current.column() : 0));
    };
    QObject::connect(source, &RecordModel::currentRowChanged, grid, follow);
    QObject::connect(source, &QAbstractItemModel::modelReset, grid,
                     [source, follow] { follow(source->query()->currentRow()); });
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
                     [source](const QModelIndex &current) {
                         if (current.isValid())
                             source->query()->setCurrentRow(current.row());
                     });
}

} // namespace

TFormMain::TFormMain(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setUpControls();
    setUpRecords();
    connectHandlers();
    new KeyPreview(this, [this](char16_t &key) { FormKeyPress(key); });
    // A failed connect shows its message with the normal cursor, not under
    // the wait cursor of the command that connects.
    // The progress dialog goes first, so the message is not shown behind it.
    setNormalCursorHook([] {
        if (WindowWork *work = WindowWork::current())
            work->hideDialog();
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    });
    useWorkThread();
    placeOnScreen();
    runHandler([this] { FormCreate(); });
}

TFormMain::~TFormMain()
{
    // The connection cannot stay on a thread that ends with the window.
    if (FormDM && FormDM->MainConnection.thread() == &workThread_)
        FormDM->MainConnection.setThread(nullptr);
}

void TFormMain::useWorkThread()
{
    if (FormDM)
        FormDM->MainConnection.setThread(&workThread_);
}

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
        fitDatePicker(picker);
    setItemHeight(ComboBox_sd, 12);
    btOption->setIcon(QIcon(optionGlyph()));
    btExit->setIcon(QIcon(exitGlyph()));
    for (QTableView *grid : {DBGridEh1, DBGridEh2, DBGridEh3})
        setUpGrid(grid);
    // First in the window's tab order, so it has the focus at start.
    PageControl1->setFocus();
}

void TFormMain::setUpRecords()
{
    SQL_CGJL = new RecordQuery(QStringLiteral("SQL_CGJL"), purchaseFields(), this);
    SQL_XSJL = new RecordQuery(QStringLiteral("SQL_XSJL"), salesFields(), this);
    SQL_KCJL = new RecordQuery(QStringLiteral("SQL_KCJL"), stockFields(), this);
    DS_CGJL = new RecordModel(SQL_CGJL, purchaseGridColumns(), this);
    DS_XSJL = new RecordModel(SQL_XSJL, salesGridColumns(), this);
    DS_KCJL = new RecordModel(SQL_KCJL, stockGridColumns(), this);
    DS_CGJL->setObjectName(QStringLiteral("DS_CGJL"));
    DS_XSJL->setObjectName(QStringLiteral("DS_XSJL"));
    DS_KCJL->setObjectName(QStringLiteral("DS_KCJL"));
    bindGrid(DBGridEh1, DS_CGJL);
    bindGrid(DBGridEh2, DS_XSJL);
    bindGrid(DBGridEh3, DS_KCJL);
    // "导出" looks disabled while a press would do nothing.
    for (RecordQuery *query : {SQL_CGJL, SQL_XSJL, SQL_KCJL})
        connect(query, &RecordQuery::reset, this, &TFormMain::updateExportButton);
    updateExportButton();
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
        framed_ = windowHandle() && !windowHandle()->frameMargins().isNull();
    }
}

bool TFormMain::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // An X11 window manager frames the window after it is shown, and the
    // frame would push it down and out of centre: once the frame is known
    // (the window moves or grows into it), size and centre it again, with
    // its frame. Only once, before the user can have moved it.
    if (shown_ && !framed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        windowHandle() && !windowHandle()->frameMargins().isNull()) {
        framed_ = true;
        placeOnScreen();
    }
    return handled;
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    runHandler([this] { FormClose(); });
    event->accept();
}

// Writes the purchase rows into the report file of today in TempDir, dated
// with the range they were fetched for.
void TFormMain::ExportCGJL()
{
    exportPurchaseReport(*SQL_CGJL, TempDir, SummaryStart, SummaryEnd, today(), &workThread_);
}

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
    SQL_CGJL->close();
    SQL_XSJL->close();
    SQL_KCJL->close();
    if (FormDM)
        FormDM->MainConnection.close();
}

// Sets the two dates from the picked period; runs no query.
void TFormMain::ComboBox_sdChange()
{
    const auto period = presetPeriod(ComboBox_sd->currentText(), today());
    if (!period)
        return;
    if (period->endFirst) {
        DateTimePicker2->setDate(period->end);
        DateTimePicker1->setDate(period->start);
    } else {
        DateTimePicker1->setDate(period->start);
        DateTimePicker2->setDate(period->end);
    }
}

// Reconnects and runs the three record queries for the date range. An
// error ends the command at the failing query and goes to the general error
// display; queries before it keep their new rows, the failing one and those
// after it stay closed. The work runs on the work thread while the window
// paints; stopped by the user, it ends as at an error, without a message.
void TFormMain::btSUMClick()
{
    useWorkThread();
    try {
        WindowWork work(this);
        summarize(work.progress());
    } catch (const Cancelled &) {
    }
}

void TFormMain::summarize(Progress &)
{
    // The dates as they stand at the click: the copy of an Access file
    // holds what the three queries read for them, the queries run with
    // them, and the export writes them.
    const QDate start = DateTimePicker1->date();
    const QDate end = DateTimePicker2->date();
    FormDM->MainConnection.setAccessQueries(
        {purchaseSql().join(u' '), salesSql().join(u' '), stockSql().join(u' ')},
        dateRangeParameters(start, end));
    // Reconnecting ends the rows of the earlier summarize: a summarize that
    // stops early must leave nothing that "导出" would take for its result.
    for (RecordQuery *query : {SQL_CGJL, SQL_XSJL, SQL_KCJL})
        query->close();
    if (ConnectDatabase())
        return;
    const WaitCursor wait;
    // The purchase rows, once on hand, were fetched for these dates; the
    // export writes them, not what the pickers show by then.
    const auto keepDates = [&] {
        if (SQL_CGJL->isOpen()) {
            SummaryStart = start;
            SummaryEnd = end;
        }
    };
    try {
        runRecordQueries({{SQL_CGJL, purchaseSql(), std::pair(start, end), QStringLiteral("采购记录")},
                          {SQL_XSJL, salesSql(), std::pair(start, end), QStringLiteral("销售记录")},
                          {SQL_KCJL, stockSql(), std::nullopt, QStringLiteral("库存记录")}});
    } catch (...) {
        keepDates();
        throw;
    }
    keepDates();
}

// Exports the purchase rows when a summarize has opened all three queries;
// reports the outcome, and on success opens the export folder.
void TFormMain::btExportClick()
{
    if (!SQL_CGJL->isOpen() || !SQL_XSJL->isOpen() || !SQL_KCJL->isOpen())
        return;
    const QString caption = QStringLiteral("提示：");
    try {
        // The report is written on the work thread; stopped, it leaves no
        // file and the earlier report as it was, and nothing is said.
        const WindowWork work(this);
        ExportCGJL();
    } catch (const Cancelled &) {
        return;
    } catch (const std::exception &e) {
        showMessage(QStringLiteral("导出失败！原因：") + errorText(e), caption, mb::Ok | mb::IconWarning);
        return;
    }
    showMessage(QStringLiteral("导出成功！"), caption, mb::Ok);
    installedFolderOpener()(TempDir);
}

void TFormMain::setFolderOpener(FolderOpener opener)
{
    installedFolderOpener() = opener ? std::move(opener) : systemFolderOpener;
}

void TFormMain::updateExportButton()
{
    btExport->setEnabled(SQL_CGJL->isOpen() && SQL_XSJL->isOpen() && SQL_KCJL->isOpen());
}

void TFormMain::btExitClick()
{
    close();
}

void TFormMain::btOptionClick()
{
    TFormOption dialog(this);
    dialog.exec();
}

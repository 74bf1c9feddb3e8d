#pragma once
// The main window: the toolbar with the date range, the period box and the
// commands, and three pages with the purchase, sales and stock grids.
#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/records/RecordModel.h"
#include "core/records/RecordQuery.h"
#include "core/work/Work.h"
#include "ui_MainForm.h"

class TFormMain : public QWidget, public Ui::MainFormUi
{
    Q_OBJECT
public:
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // The folder of the export files: the program's folder followed by "Temp/".
    QString TempDir;

    // The record queries and the data sources of their grids, owned by the
    // window.
    RecordQuery *SQL_CGJL = nullptr;
    RecordQuery *SQL_XSJL = nullptr;
    RecordQuery *SQL_KCJL = nullptr;
    RecordModel *DS_CGJL = nullptr;
    RecordModel *DS_XSJL = nullptr;
    RecordModel *DS_KCJL = nullptr;

    // Where today's date comes from; tests fix it. An empty function
    // restores the system date.
    using Clock = std::function<QDate()>;
    static void setClock(Clock clock);
    static QDate today();

    // The dates of the summarize that fetched the purchase rows on hand;
    // the export writes them as the report's period.
    QDate SummaryStart;
    QDate SummaryEnd;

    // Opens the export folder in the file manager after a successful export;
    // tests install their own so that no file manager starts. An empty
    // function restores QDesktopServices.
    using FolderOpener = std::function<void(const QString &folder)>;
    static void setFolderOpener(FolderOpener opener);

    void ExportCGJL();
    void FormCreate();
    void FormKeyPress(char16_t &key);
    void FormClose();
    void ComboBox_sdChange();
    void btSUMClick();
    void btExportClick();
    void btExitClick();
    void btOptionClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setUpControls();
    void setUpRecords();
    void connectHandlers();
    void updateExportButton();
    // The data module's connection lives on the window's work thread.
    void useWorkThread();
    // The summarize itself, inside the command's work.
    void summarize(Progress &progress);
    // Outer size 804 x 548, centred on the screen's work area.
    void placeOnScreen();

    bool shown_ = false;
    // Placed again once the window manager's frame is known.
    bool framed_ = false;
    // Summarize and export run here; the window waits, painting.
    WorkThread workThread_;
};

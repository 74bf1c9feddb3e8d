#pragma once
// The connection settings dialog: the local business database (SQL Server
// or Access), the remote receiving server with its account, and the daily
// transfer switch with its time. Loads every key of the settings file when
// made, writes every key back on OK and places or removes the program's
// shortcut in the user's Startup folder.
#include <QDialog>
#include <QString>
#include <functional>

#include "platform/Shortcut.h"
#include "ui_OptionForm.h"

class QFileDialog;

class TFormOption : public QDialog, public Ui::OptionFormUi
{
    Q_OBJECT
public:
    // Loads the settings (FormCreate) before it returns.
    explicit TFormOption(QWidget *parent = nullptr);
    ~TFormOption() override;

    void FormCreate();
    void FormKeyPress(char16_t &key);
    void Image1Click();
    void Button1Click();

    // The page whose database kind OK stores: 0 SQL Server, 1 Access, -1
    // when no page is shown (a stored kind other than 0 and 1) until the
    // user picks a tab.
    int shownPage() const;
    // Shows a page, or none for -1.
    void showPage(int index);

    // Shortcuts to a file in one of the user's shell folders (platform/Shortcut.h).
    bool CreateShortcut(const QString &targetPath, const QString &linkName,
                        platform::ShellFolderKind folderKind, const QString &subFolder,
                        const QString &arguments);
    bool DeleteShortcut(const QString &targetPath, const QString &linkName,
                        platform::ShellFolderKind folderKind, const QString &subFolder);
    bool ExistsShortcut(const QString &targetPath, const QString &linkName,
                        platform::ShellFolderKind folderKind, const QString &subFolder);

    // Shows the file dialog that Image1Click has set up and returns the
    // chosen file's full path, or an empty text when the user cancels.
    // Tests put in their own; an empty function restores the real one.
    using FileChooser = std::function<QString(QFileDialog &dialog)>;
    static void setFileChooser(FileChooser chooser);

    // The program's display title: the name of its Startup shortcut.
    static QString programTitle() { return QStringLiteral("Meridane"); }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpControls();
    void connectHandlers();
    void placeOnScreen();
    void onButton1();

    bool noPage_ = false;
    bool placed_ = false;
};

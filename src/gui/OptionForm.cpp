#include "OptionForm.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QWindow>

#include "EnterAsTab.h"
#include "ErrorDisplay.h"
#include "UiFont.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"

namespace
{

// An open yellow folder with an arrow coming out of it, on magenta.
// clang-format off
const char *const openFolder[] = {
    "16 16 5 1",
    "  c #FF00FF",
    ". c #000000",
    "w c #FFFFFF",
    "y c #FFFF00",
    "o c #C0C000",
    "                ",
    "         ...    ",
    "        .   . . ",
    "             .. ",
    " ...        ... ",
    ".www.......     ",
    ".wyyyyyyyy.     ",
    ".wyyyyyyyy.     ",
    ".wyy..........  ",
    ".wy.oooooooooo. ",
    ".y.oooooooooo.  ",
    "..oooooooooo.   ",
    "............    ",
    "                ",
    "                ",
    "                ",
};
// clang-format on

QPixmap folderGlyph()
{
    QPixmap picture(openFolder);
    picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
    return picture;
}

// Hours and minutes with an optional first hour digit, "_" for an empty
// position, and the separator kept in the text. Qt's mask letters: 0 an
// optional digit, 9 a required one.
QString timeInputMask(QChar separator)
{
    static const QString maskLetters = QStringLiteral("AaNnXx90DdHhBb#><![]{}\\;");
    const QString fixed =
        maskLetters.contains(separator) ? QStringLiteral("\\") + separator : QString(separator);
    return QStringLiteral("09") + fixed + QStringLiteral("99;_");
}

QString chooseWithDialog(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

TFormOption::FileChooser &fileChooser()
{
    static TFormOption::FileChooser chooser;
    return chooser;
}

// The default extension for a typed name that has none; the file dialog
// adds it itself, but a platform's native dialog may not.
QString withDefaultExtension(const QString &path, const QString &extension)
{
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + extension;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

TFormOption::TFormOption(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setUpControls();
    connectHandlers();
    runHandler([this] { FormCreate(); });
}

TFormOption::~TFormOption() = default;

void TFormOption::setUpControls()
{
    // A dialog frame: title, system menu and close box; no resizing.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(487, 303);
    setFont(uiFont());

    Image1->setPixmap(folderGlyph());
    MaskEdit1->setInputMask(timeInputMask(regionalSettings().timeSeparator()));
    MaskEdit1->setText(QStringLiteral("17:30"));

    // The bevels are lines along the top of their pages, as wide as the page.
    TabSheet1->installEventFilter(this);
    TabSheet2->installEventFilter(this);
}

void TFormOption::connectHandlers()
{
    // Key preview: the dialog sees each typed character before its controls.
    new KeyPreview(this, [this](char16_t &key) { FormKeyPress(key); });
    connectHandler(Image1, &ClickableImage::clicked, this, [this] { Image1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { onButton1(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Picking a tab, also the one already in front, ends the "no page" state.
    connect(PageControl1->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            showPage(index);
    });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (noPage_)
            showPage(index);
    });
}

bool TFormOption::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == TabSheet1)
            Bevel1->setGeometry(0, 0, TabSheet1->width(), 2);
        else if (watched == TabSheet2)
            Bevel2->setGeometry(0, 0, TabSheet2->width(), 2);
    }
    return QDialog::eventFilter(watched, event);
}

void TFormOption::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!placed_) {
        placed_ = true;
        placeOnScreen();
    }
}

void TFormOption::placeOnScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(frame);
    const QRect area = where->availableGeometry();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

int TFormOption::shownPage() const
{
    return noPage_ ? -1 : PageControl1->currentIndex();
}

void TFormOption::showPage(int index)
{
    const bool none = index < 0 || index >= PageControl1->count();
    if (!none)
        PageControl1->setCurrentIndex(index);
    noPage_ = none;
    // No page: the tabs stay, the page area stays empty (and its fields
    // take no focus).
    if (QWidget *page = PageControl1->currentWidget())
        page->setVisible(!none);
}

void TFormOption::FormCreate()
{
    openSettingsFile();
    const IniSettings &settings = *SettingsFile;
    Edit_server1->setText(settings.read(keys::SrcServer));
    Edit_user1->setText(settings.read(keys::SrcUser));
    Edit_password1->setText(loadDatabasePassword(settings));
    Edit_dbname_a1->setText(settings.read(keys::SrcDatabaseA));
    Edit_dbname_b1->setText(settings.read(keys::SrcDatabaseB));
    showPage(settings.read(keys::SrcDBType));
    Edit_server2->setText(settings.read(keys::DestServer));
    Edit_user2->setText(readDestUser(settings));
    Edit_password2->setText(settings.read(keys::DestPassword));
    CheckBox1->setChecked(settings.read(keys::TransAuto));
    MaskEdit1->setText(settings.read(keys::TransTime));
}

void TFormOption::FormKeyPress(char16_t &key)
{
    EnterAsTab(this, key);
}

void TFormOption::onButton1()
{
    // The result is OK before the handler runs, and stays OK when it fails.
    setResult(QDialog::Accepted);
    runHandler([this] { Button1Click(); });
    accept();
}

void TFormOption::Button1Click()
{
    IniSettings &settings = *SettingsFile;
    settings.write(keys::SrcServer, Edit_server1->text());
    settings.write(keys::SrcUser, Edit_user1->text());
    saveDatabasePassword(settings, Edit_password1->text());
    settings.write(keys::SrcDatabaseA, Edit_dbname_a1->text());
    settings.write(keys::SrcDatabaseB, Edit_dbname_b1->text());
    settings.write(keys::SrcDBType, shownPage());
    settings.write(keys::DestServer, Edit_server2->text());
    settings.write(keys::DestUser, Edit_user2->text());
    settings.write(keys::DestPassword, Edit_password2->text());
    settings.write(keys::TransAuto, CheckBox1->isChecked());
    settings.write(keys::TransTime, MaskEdit1->text());

    // Start at log-on while the daily transfer is on. The outcome is not
    // reported: a Startup folder that cannot take the link goes unnoticed.
    // The link's target in the platform's own spelling ("\" on Windows).
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    if (CheckBox1->isChecked())
        CreateShortcut(program, programTitle(), platform::ShellFolderKind::Startup, QString(), QString());
    else
        DeleteShortcut(program, programTitle(), platform::ShellFolderKind::Startup, QString());
}

void TFormOption::Image1Click()
{
    QFileDialog OpenDialog1(this);
    OpenDialog1.setWindowTitle(QStringLiteral("选择数据库文件"));
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1.setFileMode(QFileDialog::AnyFile);
    OpenDialog1.setDefaultSuffix(QStringLiteral("mdb"));
    OpenDialog1.setNameFilters(
        {QStringLiteral("Access files (*.mdb)"), QStringLiteral("SQLite files (*.sqlite *.db)")});
    OpenDialog1.selectFile(QString());

    const FileChooser &chooser = fileChooser();
    const QString chosen = chooser ? chooser(OpenDialog1) : chooseWithDialog(OpenDialog1);
    if (chosen.isEmpty())
        return;
    Edit_dbname_b1->setText(QDir::toNativeSeparators(
        QFileInfo(withDefaultExtension(chosen, OpenDialog1.defaultSuffix())).absoluteFilePath()));
}

void TFormOption::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

bool TFormOption::CreateShortcut(const QString &targetPath, const QString &linkName,
                                 platform::ShellFolderKind folderKind, const QString &subFolder,
                                 const QString &arguments)
{
    return platform::CreateShortcut(utf8(targetPath), utf8(linkName), static_cast<std::uint8_t>(folderKind),
                                    utf8(subFolder), utf8(arguments));
}

bool TFormOption::DeleteShortcut(const QString &targetPath, const QString &linkName,
                                 platform::ShellFolderKind folderKind, const QString &subFolder)
{
    return platform::DeleteShortcut(utf8(targetPath), utf8(linkName), static_cast<std::uint8_t>(folderKind),
                                    utf8(subFolder));
}

bool TFormOption::ExistsShortcut(const QString &targetPath, const QString &linkName,
                                 platform::ShellFolderKind folderKind, const QString &subFolder)
{
    return platform::ExistsShortcut(utf8(targetPath), utf8(linkName), static_cast<std::uint8_t>(folderKind),
                                    utf8(subFolder));
}

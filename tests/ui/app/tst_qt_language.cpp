// Qt's own texts follow the language buttons: the Yes/No of a question and
// the save dialog's button read Chinese while the window is Chinese, and
// English after switching; the program's own texts are untouched.

#include "config/qt_translation.h"
#include "no_devices.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace orvantis;

namespace {

// A button's text as read aloud: without the mnemonic ("是(&Y)" reads 是).
QString plain(const QString &text)
{
    QString out = text;
    out.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    out.remove(QLatin1Char('&'));
    return out;
}

// The buttons of a Yes/No question over `parent`, as the prompt builds it.
QStringList question_buttons(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    return {plain(box.button(QMessageBox::Yes)->text()), plain(box.button(QMessageBox::No)->text())};
}

QString save_button(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto *buttons = dialog.findChild<QDialogButtonBox *>();
    return buttons ? plain(buttons->button(QDialogButtonBox::Save)->text()) : QString();
}

}  // namespace

class TestQtLanguage : public QObject {
    Q_OBJECT

private slots:
    void catalogue_is_installed()
    {
        // Debian's qt6-translations-l10n (scripts/setup.sh installs it).
        QVERIFY2(!qt_translation_file().isEmpty(), "qtbase_zh_CN.qm not found");
    }

    void qt_texts_follow_the_language_buttons()
    {
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        test::NoDevices backend;
        MainWindow window(backend);
        QCOMPARE(question_buttons(&window), (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
        QCOMPARE(save_button(&window), QStringLiteral("保存"));

        window.en->click();
        QCOMPARE(question_buttons(&window), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        QCOMPARE(save_button(&window), QStringLiteral("Save"));
        QCOMPARE(window.page->read_btn->text(), QStringLiteral("Read Records"));

        // Chinese twice, then one switch to English is enough.
        window.zh->click();
        window.zh->click();
        QCOMPARE(question_buttons(&window), (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
        QCOMPARE(window.page->read_btn->text(), QStringLiteral("读取测量记录"));
        QCOMPARE(window.en->text(), QStringLiteral("English"));  // the program's own texts stay
        window.en->click();
        QCOMPARE(question_buttons(&window), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    }
};

QTEST_MAIN(TestQtLanguage)
#include "tst_qt_language.moc"

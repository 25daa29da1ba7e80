// The floor for start-up: a plain Qt window with the main window's controls (five push buttons,
// two one-column tree views with a header, a frame holding a four-entry combo box), its fonts
// and its fixed size, and nothing else. It ends once it has been painted for the first time,
// as the program does under QUILLFERN_EXIT_AFTER_SHOWN=1.

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

namespace {

QFont BoldFont(double pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

class QuitAfterFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Twips at 96 dots per inch, as the program places its controls.
    auto px = [](int twips) { return twips / 15; };

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillfern"));
    window.setFixedSize(px(8040), px(6375));
    window.setFont(BoldFont(9));
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);

    auto list = [&](const QString& title, int top) {
        auto* model = new QStandardItemModel(0, 1, &window);
        model->setHorizontalHeaderLabels({title});
        auto* view = new QTreeView(&window);
        view->setModel(model);
        view->setRootIsDecorated(false);
        view->setGeometry(px(120), px(top), px(7800), px(1815));
        view->header()->resizeSection(0, px(7000));
    };
    list(QStringLiteral("File(s)"), 120);
    list(QStringLiteral("Preview"), 3930);

    const QFont buttonFont = BoldFont(11.25);
    auto button = [&](const QString& caption, int left, int top, int width) {
        auto* b = new QPushButton(caption, &window);
        b->setFont(buttonFont);
        b->setGeometry(px(left), px(top), px(width), px(405));
    };
    button(QStringLiteral("Add File(s)"), 120, 2020, 3840);
    button(QStringLiteral("Add All File(s) In Folder"), 4080, 2040, 3840);
    button(QStringLiteral("Start Changing"), 120, 5850, 7800);
    button(QStringLiteral("Clear List"), 120, 2550, 3840);
    button(QStringLiteral("Load Sample/Example Files"), 4080, 2550, 3840);

    auto* frame = new QGroupBox(QStringLiteral("Case Options"), &window);
    frame->setGeometry(px(120), px(3015), px(7800), px(800));
    auto* options = new QComboBox(frame);
    options->setGeometry(px(240), px(300), px(7320), px(345));
    for (const char* mode : {"UPPER CASE", "lower case", "Proper Case", "Sentence case"})
        options->addItem(QStringLiteral("Change case in file name(s) to ") + QString::fromLatin1(mode));

    QuitAfterFirstPaint quit;
    window.installEventFilter(&quit);
    window.show();
    return app.exec();
}

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zembra Kovelta"));
    QApplication::setOrganizationName(QStringLiteral("Brevandi"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zembra Kovelta"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("zarn_x_app"));
    window.resize(1280, 720);
    window.show();
    return application.exec();
}

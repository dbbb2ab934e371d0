// The reference for the start-up measurement: an empty Qt Widgets window of the same
// size, built with the same compiler and flags as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty_window"));
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return application.exec();
}

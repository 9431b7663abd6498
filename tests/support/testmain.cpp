#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// Every test runs with a QApplication, so widget, timer and event-loop code behaves as in the
// host; the locale is pinned so that nothing depends on the machine's settings.
int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

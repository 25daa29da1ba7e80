#include <QCoreApplication>
#include <gtest/gtest.h>

#include <clocale>

// The main() of the core tests: no window system, no widgets.
int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillfern"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Swaps the application's single Qt translator for the one of a new language; the old one goes
 * first, so "en", an empty code or a failed load leaves none installed.
 */
#include "windows/shell/widgets/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace pl {

namespace {
// On the window thread only, as every language change is.
std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
}  // namespace

bool UseQtTexts(const QString& code) {
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (code.isEmpty() || code == QLatin1String("en")) return false;
    auto next = std::make_unique<QTranslator>();
    if (!next->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Qt keeps only the pointer, so current must own the translator while it is installed.
    QCoreApplication::installTranslator(next.get());
    current = std::move(next);
    return true;
}

}  // namespace pl

#pragma once

#include <QString>
#include <QUrl>

// The product's web pages and mail address, shared by both converter windows and the about box.
namespace pl {

inline constexpr char kWebSite[] = "https://www.example.org/brandlow/";
inline constexpr char kMailAddress[] = "brandlow@example.org";

// The site's start page: its root page when French is in use, else "indexEn.html".
QString HomePageAddress();
// The first-launch page; query keys are added by the windows that send them.
QString SetupPageAddress();
// "mailto:" + the address + "?subject=Brandlow", built as a URL (no blank after "mailto:").
QUrl AboutMailLink();

}  // namespace pl

/*
 * Maps Help menu identifiers to shipped document names through a fixed table, and turns them into
 * file URLs inside the document folder beside the program. It also builds the feedback mail's body
 * and its mailto URL. helpURL falls back to the home document whenever the table yields no name.
 */
#include "shell/vl_help_links.h"

#include <QCoreApplication>
#include <QDir>
#include <string_view>

#ifndef VELORA_SUPPORT_ADDRESS
#define VELORA_SUPPORT_ADDRESS ""
#endif
#ifndef VELORA_BUILD_NUMBER
#define VELORA_BUILD_NUMBER ""
#endif

namespace vlhelp {

namespace {

struct HelpLink {
    std::string_view identifier;
    // Empty: no document yet (no release notes, forum or social profile).
    std::string_view document;
};

constexpr char kHomeDocument[] = "README.md";

// In the order the identifiers are compared.
constexpr HelpLink kHelpLinks[] = {
    {"helpDocumentation", kHomeDocument},
    {"helpWhatsNew", ""},
    {"helpCommunity", ""},
    {"helpPrivacyPolicy", "privacy.html"},
    {"helpTwitter", ""},
    {"helpFilter", "filter-syntax.html"},
};

}  // namespace

// A linear scan with an exact, case-sensitive compare. A listed identifier with an empty document
// gives none, just like an unlisted one, so hasHelpDocument is false for both.
std::optional<QString> helpDocumentName(const QString& identifier) {
    for (const HelpLink& link : kHelpLinks) {
        if (identifier == QLatin1StringView(link.identifier.data(), link.identifier.size())) {
            if (link.document.empty())
                return std::nullopt;
            return QString::fromLatin1(link.document.data(), qsizetype(link.document.size()));
        }
    }
    return std::nullopt;
}

bool hasHelpDocument(const QString& identifier) {
    return helpDocumentName(identifier).has_value();
}

QString homeDocumentName() {
    return QString::fromLatin1(kHomeDocument);
}

// cleanPath folds the "..", so a program in /opt/v/bin yields /opt/v/share/velora/doc.
QString documentFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/velora/doc"));
}

// For example, "helpWhatsNew" has no document, so it opens README.md inside folder.
QUrl helpURL(const std::optional<QString>& identifier, const QString& folder) {
    const QString document =
        (identifier ? helpDocumentName(*identifier) : std::nullopt).value_or(homeDocumentName());
    return QUrl::fromLocalFile(QDir(folder).filePath(document));
}

QString supportAddress() {
    return QString::fromUtf8(VELORA_SUPPORT_ADDRESS);
}

QString buildNumber() {
    return QString::fromUtf8(VELORA_BUILD_NUMBER);
}

// For example, name "App", version "3", an empty build and system "Sys 1" give "\n\nApp 3 on Sys
// 1".
QString feedbackBody(const QString& name, const QString& version, const QString& build,
                     const QString& system) {
    QString body = QStringLiteral("\n\n");
    body += name;
    if (!version.isEmpty())
        body += u' ' + version;
    if (!build.isEmpty())
        body += QStringLiteral(" (") + build + u')';
    body += QStringLiteral(" on ") + system;
    return body;
}

std::optional<QUrl> feedbackURL(const QString& address, const QString& body) {
    if (address.isEmpty())
        return std::nullopt;
    // Only "@" is left unencoded in the address; the body is encoded with no exceptions.
    const QString text =
        QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@")) +
        QStringLiteral("?body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    // StrictMode parsing makes a malformed result invalid, and then no URL is returned.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

}  // namespace vlhelp

// Where the Help menu leads: a fixed table from the identifier of the item that was chosen to a
// document shipped with the program (never an address taken from tags or settings), and the
// feedback mail with the program's and the system's versions in its body.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace vlhelp {

// The document of an identifier ("helpDocumentation", "helpPrivacyPolicy", "helpFilter", ...);
// none for an identifier the table does not list or one without a document of its own.
std::optional<QString> helpDocumentName(const QString& identifier);
// Whether the identifier has a document of its own: items without one are not shown.
bool hasHelpDocument(const QString& identifier);
// The document of the home page (the README).
QString homeDocumentName();

// The folder of the shipped documents: "share/velora/doc" beside the program's "bin" folder.
QString documentFolder();

// The file URL of the document for the identifier in `folder`; the home document for an unknown
// identifier or none.
QUrl helpURL(const std::optional<QString>& identifier, const QString& folder = documentFolder());

// The support address, a build setting; empty unless the build names one.
QString supportAddress();
// The build number, when the build defines one.
QString buildNumber();

// The mail body: two line feeds (the user writes above), then the name, " " and the version,
// " (" build ")", each part only when known, then " on " and the system's name and version.
QString feedbackBody(const QString& name, const QString& version, const QString& build,
                     const QString& system);
// "mailto:" + address + "?body=" + the body percent-encoded (every character but the unreserved
// ones, so that "&", "=" or "#" in it cannot split the mail's fields). None without an address.
std::optional<QUrl> feedbackURL(const QString& address, const QString& body);

}  // namespace vlhelp

// The built-in table of standard genre names: the ID3v1 genre list with its extensions, numbers
// 0 to 147 without 133. The tag panel offers the names in its GENRE row and the custom-genres
// editor adds them on request.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class VLGenreService {
public:
    // The one shared table, filled on first use.
    static const VLGenreService& shared();

    // Genre number to name; 147 entries.
    const QMap<int, QString>& genres() const { return genres_; }
    // Every name, in the order of their numbers (callers sort when they need another order).
    QStringList names() const { return genres_.values(); }

private:
    VLGenreService();

    QMap<int, QString> genres_;
};

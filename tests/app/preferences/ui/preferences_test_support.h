// What the preferences widget tests share: settings in a temporary INI file, a notification
// center whose posts are recorded, and how a screen reader names a control.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "app/model/model_test_support.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"

namespace vlpreftest {

struct Posted {
    QString name;
    const void* object;
    QVariantMap userInfo;
};

class PreferencesPaneTest : public vlmodeltest::ModelTest {
protected:
    PreferencesPaneTest() {
        notifications_.addObserver({}, &context_, [this](const VLNotification& notification) {
            posted_.push_back({notification.name, notification.object, notification.userInfo});
        });
    }

    // The posts of that name since the last clear.
    std::vector<Posted> posted(const QString& name) const {
        std::vector<Posted> found;
        for (const Posted& post : posted_) {
            if (post.name == name)
                found.push_back(post);
        }
        return found;
    }
    void clearPosted() { posted_.clear(); }
    QVariant stored(const char* key) const {
        return preferences_->object(QString::fromLatin1(key));
    }

    VLNotificationCenter notifications_;
    QObject context_;
    std::vector<Posted> posted_;
};

// What a screen reader says for the widget.
inline QString spokenName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

inline bool isControl(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
           qobject_cast<QTextEdit*>(widget);
}

// The visible controls under `root` that a screen reader has no name for.
inline QStringList unnamedControls(QWidget* root) {
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !isControl(widget))
            continue;
        if (qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;  // an editable combo box's line edit is spoken as the combo box
        if (spokenName(widget).isEmpty())
            unnamed.append(QStringLiteral("%1 \"%2\"")
                               .arg(widget->metaObject()->className(), widget->objectName()));
    }
    return unnamed;
}

}  // namespace vlpreftest

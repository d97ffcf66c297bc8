// Answers the questions (alerts) of the program as they come up, in order, by the title of a
// button, and keeps what each said. A question beyond the answers fails the test and is
// cancelled.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace vlshelltest {

class QuestionAnswerer {
public:
    struct Answer {
        QString button;                 // none: the program answers it itself meanwhile
        std::function<void()> whileUp;  // runs while the question is up, before the click
    };
    struct Asked {
        QString text;
        QString informative;
    };

    QuestionAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answerShown(); });
        timer_.start();
    }
    void script(QString button, std::function<void()> whileUp = {}) {
        answers_.push_back({std::move(button), std::move(whileUp)});
    }
    bool allAnswered() const { return answers_.empty(); }
    std::vector<Asked> asked;

private:
    void answerShown() {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert || !alert->isVisible() ||
            std::count(answered_.cbegin(), answered_.cend(), alert) > 0)
            return;
        answered_.emplace_back(alert);
        asked.push_back({alert->text(), alert->informativeText()});
        if (answers_.empty()) {
            ADD_FAILURE() << "a question nobody expected: " << alert->text().toStdString();
            alert->escapeButton()->click();
            return;
        }
        // Answered from a timer of its own: a question that comes up while this one's whileUp
        // runs is answered by the polling timer, which does not fire inside its own timeout.
        QTimer::singleShot(0, alert, [alert, answer = std::move(answers_.front())] {
            if (answer.whileUp)
                answer.whileUp();
            if (answer.button.isEmpty()) {
                EXPECT_FALSE(alert->isVisible()) << "nobody answered it";
                return;
            }
            for (QAbstractButton* button : alert->buttons()) {
                if (button->text() == answer.button) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << answer.button.toStdString();
            alert->escapeButton()->click();
        });
        answers_.pop_front();
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    // Every question answered and still there: one that comes back on top once a question asked
    // inside its answer has gone is not answered again.
    std::vector<QPointer<QMessageBox>> answered_;
};

}  // namespace vlshelltest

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
#include <deque>
#include <functional>
#include <vector>

namespace vlshelltest {

class QuestionAnswerer {
public:
    struct Answer {
        QString button;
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
        if (!alert || !alert->isVisible() || alert == answered_)
            return;
        answered_ = alert;
        asked.push_back({alert->text(), alert->informativeText()});
        if (answers_.empty()) {
            ADD_FAILURE() << "a question nobody expected: " << alert->text().toStdString();
            alert->escapeButton()->click();
            return;
        }
        const Answer answer = std::move(answers_.front());
        answers_.pop_front();
        if (answer.whileUp)
            answer.whileUp();
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == answer.button) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << answer.button.toStdString();
        alert->escapeButton()->click();
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QMessageBox> answered_;
};

}  // namespace vlshelltest

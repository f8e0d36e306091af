#pragma once
// While the controller on the line is a simulated one, every window's title says so, the
// message boxes' included, so that no screenshot or glance takes the demo for a unit.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace trellmar {

class SimulationTitles : public QObject {
public:
    static inline const QString Suffix = QStringLiteral(" \u2014 Simulated controller");

    // `simulated` tells whether the controller on the line is a simulated one now.
    explicit SimulationTitles(std::function<bool()> simulated, QObject *parent = nullptr);
    ~SimulationTitles() override;

    // Every open window again, after the controller on the line changed.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mark(QWidget *w);
    std::function<bool()> m_simulated;
    bool m_marking = false;
};

} // namespace trellmar

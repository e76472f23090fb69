#pragma once
// Suspends the notifications of a data set to its controls for a scope; the controls get one
// reset when the last guard ends.

namespace host {

class DataSet;

class DisableControls {
public:
    explicit DisableControls(DataSet &ds);
    ~DisableControls();
    DisableControls(const DisableControls &) = delete;
    DisableControls &operator=(const DisableControls &) = delete;

private:
    DataSet &m_ds;
};

} // namespace host

#pragma once

#include <QWidget>

namespace zarn {

// Says that receiving addresses for public chains are not generated in this build.
class MultiChainAddressesPage : public QWidget {
    Q_OBJECT
public:
    explicit MultiChainAddressesPage(QWidget *parent = nullptr);
};

} // namespace zarn

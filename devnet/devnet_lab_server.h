#pragma once

#include "devnet/services/fake_http_server.h"
#include "lab/isolated_c49_contract_server.h"

namespace zarn::devnet {

// The lab's contract fixture over HTTP on 127.0.0.1: GET answers as its getJson, POST
// as its postJson. Its state is the fixture's own, in memory, and starts afresh with
// every run of the devnet.
class DevnetLabServer final : public zarn::test::FakeHttpServer {
public:
    explicit DevnetLabServer(quint16 port);

    zarn::test::FakeResponse handle(const zarn::test::RecordedRequest &request) override;
    const ZarnIsolatedC49ContractServer &fixture() const { return m_fixture; }

private:
    ZarnIsolatedC49ContractServer m_fixture;
};

} // namespace zarn::devnet

// A bridge whose server is a leaf node beside it, as where zebbridge.exe
// speaks no TLS: the leaf links to the hub over TLS with a user, keeps a
// JetStream of its own, and the bridge names the hub's domain.
#include <stdlib.h>

#include "bridge/bridge_fixture.h"
#include "bridge/jetstream_view.h"
#include "support/nats_server.h"

namespace zeb::test {
namespace {

using LeafNodeTest = BridgeTest;

TEST_F(LeafNodeTest, ABridgeOnALeafNodeCarriesIntoTheHubsJetStreamThroughItsDomain) {
  std::string certificate = log("hub.pem"), key = log("hub.key"), leaf_port = std::to_string(free_port());
  ASSERT_NO_FATAL_FAILURE(make_certificate(certificate, key));
  NatsServer hub("/dev/shm", "hub"), leaf("/dev/shm", "leaf");
  hub.set_domain("hub");
  hub.add_config("leafnodes { listen: 127.0.0.1:" + leaf_port + ", tls { cert_file: \"" + certificate +
                 "\", key_file: \"" + key + "\" }, authorization { user: leaf, password: s3cret } }\n");
  leaf.set_domain("leaf");
  leaf.add_config("leafnodes { remotes: [ { url: \"tls://leaf:s3cret@127.0.0.1:" + leaf_port +
                  "\", tls { ca_file: \"" + certificate + "\" } } ] }\n");
  ASSERT_TRUE(hub.start() && leaf.start()) << read_text(hub.log_path()) << read_text(leaf.log_path());

  write_records(root_a, master_a, 200);
  int out = start_bridge("out", out_args(leaf.url(), {"--domain", "hub"}));
  ::setenv("ZEB_NATS_DOMAIN", "hub", 1);  // the far end speaks to the hub itself
  int in = start_bridge("in", in_args(hub.url()));
  ::unsetenv("ZEB_NATS_DOMAIN");
  ASSERT_TRUE(eventually([&] { return position_is(200); }, 60)) << read_text(log("out") + ".out");
  terminate(out, "out");
  terminate(in, "in");
  expect_same_records(master_dir_a(), master_dir_b());
  EXPECT_EQ(stream_state(hub.url(), "ZEB_" + channel).messages, 200u);
  EXPECT_FALSE(stream_state(leaf.url(), "ZEB_" + channel).exists) << "the stream went to the leaf's own JetStream";
}

}  // namespace
}  // namespace zeb::test

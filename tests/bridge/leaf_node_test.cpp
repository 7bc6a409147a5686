// A bridge whose server is a leaf node beside it, as on a Windows machine
// where zebbridge.exe speaks no TLS: the leaf reaches the hub over TLS with
// a user and password, keeps a JetStream of its own, and the bridge reaches
// the hub's JetStream through the hub's domain.
#include <stdlib.h>

#include "bridge/bridge_fixture.h"
#include "bridge/jetstream_view.h"
#include "support/nats_server.h"

namespace zeb::test {
namespace {

using LeafNodeTest = BridgeTest;

TEST_F(LeafNodeTest, ABridgeOnALeafNodeCarriesIntoTheHubsJetStreamThroughItsDomain) {
  constexpr int kRecords = 200;
  std::string certificate = log("hub.pem"), key = log("hub.key");
  ASSERT_NO_FATAL_FAILURE(make_certificate(certificate, key));
  int leaf_port = free_port();
  NatsServer hub("/dev/shm", "hub");
  hub.set_domain("hub");
  hub.add_config("leafnodes {\n  listen: 127.0.0.1:" + std::to_string(leaf_port) + "\n  tls { cert_file: \"" +
                 certificate + "\", key_file: \"" + key + "\" }\n  authorization { user: leaf, password: s3cret }\n}\n");
  NatsServer leaf("/dev/shm", "leaf");
  leaf.set_domain("leaf");
  leaf.add_config("leafnodes {\n  remotes: [ { url: \"tls://leaf:s3cret@127.0.0.1:" + std::to_string(leaf_port) +
                  "\", tls { ca_file: \"" + certificate + "\" } } ]\n}\n");
  ASSERT_TRUE(hub.start()) << read_text(hub.log_path());
  ASSERT_TRUE(leaf.start()) << read_text(leaf.log_path());

  write_records(root_a, master_a, kRecords);
  int out = start_bridge("out", out_args(leaf.url(), {"--domain", "hub"}));
  // The far end speaks to the hub itself, naming the domain in the environment.
  ::setenv("ZEB_NATS_DOMAIN", "hub", 1);
  int in = start_bridge("in", in_args(hub.url()));
  ::unsetenv("ZEB_NATS_DOMAIN");
  ASSERT_TRUE(eventually([&] { return position_is(kRecords); }, 60))
      << read_text(log("out") + ".out") << read_text(log("in") + ".out") << read_text(leaf.log_path());
  terminate(out, "out");
  terminate(in, "in");

  expect_same_records(master_dir_a(), master_dir_b());
  EXPECT_EQ(stream_state(hub.url(), "ZEB_" + channel).messages, static_cast<uint64_t>(kRecords));
  EXPECT_FALSE(stream_state(leaf.url(), "ZEB_" + channel).exists) << "the stream went to the leaf's own JetStream";
}

}  // namespace
}  // namespace zeb::test

// The background client on its own: what it holds while the broker is away
// and what it sends when the broker comes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "service/mqtt_client.h"
#include "tests/support/headless_run.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace testing_support;

std::string numbered(int i, size_t size) {
  char head[16];
  std::snprintf(head, sizeof head, "%06d:", i);
  std::string text(head);
  text.resize(size, 'x');
  return text;
}

TEST(MqttClient, PastEightMegabytesTheOldestAreDroppedCountedAndSaidOnceThenTheRestGoes) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  int port = free_loopback_port();
  hosted::MqttSettings settings;
  settings.url.host = "127.0.0.1";
  settings.url.port = port;
  settings.client_id = "bound-test";
  hosted::MqttClient client(settings);
  client.start();
  constexpr int N = 1200;
  constexpr size_t SIZE = 10000;
  for (int i = 0; i < N; ++i) client.publish("bound/x", numbered(i, SIZE));
  EXPECT_LE(client.queued_bytes(), hosted::MQTT_QUEUE_LIMIT);
  uint64_t dropped = client.dropped();
  // 12 MB offered, 8 MB kept: about a third dropped.
  EXPECT_GT(dropped, static_cast<uint64_t>(N) - hosted::MQTT_QUEUE_LIMIT / SIZE - 5);
  EXPECT_LT(dropped, static_cast<uint64_t>(N) - hosted::MQTT_QUEUE_LIMIT / (SIZE + 64));
  std::vector<hosted::MqttMessage> messages;
  std::vector<hosted::MqttNotice> notices, all;
  // The refusal and the drops are said, each once.
  ASSERT_TRUE(wait_for(5, [&] {
    client.take(messages, notices);
    all.insert(all.end(), notices.begin(), notices.end());
    notices.clear();
    return all.size() >= 2;
  }));
  int dropping = 0, failed = 0;
  for (const hosted::MqttNotice& n : all) {
    dropping += n.kind == hosted::MqttNotice::dropping;
    failed += n.kind == hosted::MqttNotice::failed;
  }
  EXPECT_EQ(dropping, 1);
  EXPECT_EQ(failed, 1);

  BrokerOptions options;
  options.port = port;
  MqttBroker broker(place.path(), options);
  MqttSubscriber sub(broker, place.path(), "bound/#");
  ASSERT_TRUE(sub.wait_ready(5));
  ASSERT_TRUE(wait_for(20, [&] {
    std::vector<MqttReceived> got = sub.messages();
    return !got.empty() && got.back().payload == numbered(N - 1, SIZE);
  })) << sub.messages().size();
  EXPECT_TRUE(client.connected());
  // In order without a gap up to the last; none of the dropped ones.
  std::vector<MqttReceived> got = sub.messages();
  int first = std::stoi(got.front().payload.substr(0, 6));
  EXPECT_GE(first, static_cast<int>(dropped));
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].payload, numbered(first + static_cast<int>(k), SIZE));
  EXPECT_EQ(client.dropped(), dropped);
  client.finish(2000);
}

}  // namespace

// The broker's options on the monitor's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "service/command_line.h"

namespace {

struct Parsed {
  hosted::ParseResult result;
  std::string err;
};

Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tapline");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Parsed p;
  p.result = hosted::parse_command_line(static_cast<int>(argv.size()), argv.data(), hosted::MachineKind::monitor, out, err);
  std::rewind(err);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) p.err.append(buf, n);
  std::fclose(out);
  std::fclose(err);
  return p;
}

TEST(MqttOptions, AreReadWithTheirValuesAndTxIsOffUnlessAsked) {
  Parsed p = parse({"--mqtt", "mqtts://broker:8884", "--mqtt-topic=lab/one", "--mqtt-ca", "ca.pem", "--mqtt-auth",
                    "lab.auth", "--mqtt-qos", "1", "--mqtt-tx", "pty:COM1"});
  ASSERT_TRUE(p.result.run) << p.err;
  const hosted::MqttOptions& m = hosted::command_line().mqtt;
  EXPECT_EQ(m.url, "mqtts://broker:8884");
  EXPECT_EQ(m.topic, "lab/one");
  EXPECT_EQ(m.ca_file, "ca.pem");
  EXPECT_EQ(m.auth_file, "lab.auth");
  EXPECT_EQ(m.qos, 1);
  EXPECT_TRUE(m.tx);
  EXPECT_EQ(hosted::command_line().wirings, std::vector<std::string>{"pty:COM1"});
  p = parse({"--mqtt", "mqtt://broker"});
  ASSERT_TRUE(p.result.run);
  EXPECT_FALSE(hosted::command_line().mqtt.tx);
  EXPECT_EQ(hosted::command_line().mqtt.qos, 0);
  // The CA and credentials serve remote lines without --mqtt.
  p = parse({"--mqtt-auth", "lab.auth", "mqtt://broker/lab/one/COM1"});
  ASSERT_TRUE(p.result.run) << p.err;
}

TEST(MqttOptions, WhatCannotBeMeantIsAUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {"--mqtt"}, {"--mqtt="}, {"--mqtt-qos", "2", "--mqtt", "mqtt://b"}, {"--mqtt-topic", "x"},
      {"--mqtt-tx"}, {"--mqtt-tx=1", "--mqtt", "mqtt://b"},
  };
  for (const auto& words : cases) {
    Parsed p = parse(words);
    EXPECT_FALSE(p.result.run) << words[0];
    EXPECT_EQ(p.result.status, 2) << words[0];
    EXPECT_NE(p.err.find("Usage: tapline"), std::string::npos) << p.err;
  }
}

}  // namespace

#include "core/inference_session.h"
#include "support/coro.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace inkshade;

namespace {

QByteArray taggingModel() {
    QFile f(QStringLiteral(INKSHADE_FIXTURES "/ner/tagging/assets/ner/DevoROR.onnx"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

int sessionsOf(InferenceBridge& bridge) { return runTask(bridge.counts()).sessions; }

}  // namespace

TEST(InferenceSession, CarriesTheModelsNamesAndClosesWithItsLastOwner) {
    InferenceBridge bridge;
    InferenceSession session = runTask(InferenceSession::open(bridge, taggingModel(), InferenceOptions::cpu()));
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(session.inputNames(), (QStringList{QStringLiteral("input_ids"), QStringLiteral("attention_mask")}));
    EXPECT_EQ(session.outputNames(), QStringList{QStringLiteral("logits")});
    EXPECT_EQ(sessionsOf(bridge), 1);

    // Moving hands the session on and leaves the source empty: still one session, closed once.
    InferenceSession moved = std::move(session);
    EXPECT_FALSE(session.isOpen());
    EXPECT_TRUE(session.id().isEmpty());
    EXPECT_TRUE(session.inputNames().isEmpty());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(sessionsOf(bridge), 1);

    // Assigning over an open handle closes what it held.
    moved = runTask(InferenceSession::open(bridge, taggingModel(), InferenceOptions::cpu()));
    EXPECT_EQ(sessionsOf(bridge), 1);

    // A handle that goes out of scope closes its session in the background, before any later call.
    { InferenceSession dropped = std::move(moved); }
    EXPECT_EQ(sessionsOf(bridge), 0);

    // `close` waits; closing an empty handle does nothing.
    InferenceSession closing = runTask(InferenceSession::open(bridge, taggingModel(), InferenceOptions::cpu()));
    runTask(closing.close());
    EXPECT_FALSE(closing.isOpen());
    EXPECT_EQ(sessionsOf(bridge), 0);
    runTask(closing.close());
}

TEST(InferenceSession, AFailedOpenLeavesNothingOpen) {
    InferenceBridge bridge;
    EXPECT_THROW(runTask(InferenceSession::open(bridge, QByteArray("not a model"), InferenceOptions::cpu())),
                 InferenceException);
    EXPECT_EQ(sessionsOf(bridge), 0);
}

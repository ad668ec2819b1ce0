#include "net/LinkListener.h"

#include <gtest/gtest.h>

namespace {

class CTestLink : public CLink {
public:
    CTestLink() { ++alive; }
    ~CTestLink() override { --alive; }
    void DestroyInPlace() override {}
    CClonable* Clone() const override { return new CTestLink; }
    static inline int alive = 0;
};

class LinkListenerTest : public ::testing::Test {
protected:
    void SetUp() override { CTestLink::alive = 0; }
    void TearDown() override { EXPECT_EQ(CTestLink::alive, 0); }
};

TEST_F(LinkListenerTest, LocalListenerHandsItsLinkOverOnce) {
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    EXPECT_FALSE(listener->IsNetwork());
    auto* link = new CTestLink;
    listener->SetPending(link);
    EXPECT_EQ(link->GetRefCount(), 1);

    CLinkListener::LinkList taken;
    listener->TakePending(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Get(), link);
    EXPECT_EQ(link->GetRefCount(), 1);
    EXPECT_EQ(listener->GetPending(), nullptr);

    listener->TakePending(taken);
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(LinkListenerTest, LocalCloneSharesThePendingLink) {
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    auto* link = new CTestLink;
    listener->SetPending(link);
    CRefPtr<CLocalLinkListener> copy(static_cast<CLocalLinkListener*>(listener->Clone()));
    EXPECT_EQ(copy->GetPending(), link);
    EXPECT_EQ(link->GetRefCount(), 2);
    listener->DestroyInPlace();
    EXPECT_EQ(listener->GetPending(), nullptr);
    EXPECT_EQ(link->GetRefCount(), 1);
}

TEST_F(LinkListenerTest, NetworkListenerSkipsDeadPendingLinks) {
    CRefPtr<CNetLinkListener> listener(new CNetLinkListener);
    EXPECT_TRUE(listener->IsNetwork());
    auto* live = new CTestLink;
    auto* dead = new CTestLink;
    listener->GetPendingLinks().emplace_back(live);
    listener->GetPendingLinks().emplace_back(dead);
    {
        COwnerPtr<CTestLink> owner(dead);
        owner.Reset(); // still held by the listener: marked dead, kept alive
    }
    ASSERT_TRUE(dead->IsDead());

    CLinkListener::LinkList taken;
    listener->TakePending(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Get(), live);
    EXPECT_TRUE(listener->GetPendingLinks().empty());
}

TEST_F(LinkListenerTest, NetworkCloneCopiesBothListsAndDestroyEmptiesThem) {
    CRefPtr<CNetLinkListener> listener(new CNetLinkListener);
    auto* served = new CTestLink;
    listener->GetLinks().emplace_back(served);
    listener->GetPendingLinks().emplace_back(new CTestLink);
    CRefPtr<CNetLinkListener> copy(static_cast<CNetLinkListener*>(listener->Clone()));
    EXPECT_EQ(copy->GetLinks().size(), 1u);
    EXPECT_EQ(copy->GetPendingLinks().size(), 1u);
    EXPECT_EQ(served->GetRefCount(), 2);

    listener->DestroyInPlace();
    EXPECT_TRUE(listener->GetLinks().empty());
    EXPECT_TRUE(listener->GetPendingLinks().empty());
    EXPECT_EQ(served->GetRefCount(), 1);
}

} // namespace

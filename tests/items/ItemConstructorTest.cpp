/*
 * Builds items step by step through the constructor and checks the values composed from a shape, a
 * material and a spell. A build opens with BeginCreateItem, takes its parts through the setters,
 * and closes with EndCreateItem, which hands over the item or nullptr, or with CancelCreateItem.
 * The shapes and materials come from the global item database, which the fixture fills before each
 * test. Failed and cancelled builds are checked too, because the same constructor serves one build
 * after another and must not carry parts over.
 */
#include "items/ItemConstructor.h"

#include "tests/items/ItemFixture.h"
#include "tests/support/ItemDatabaseWriter.h"

#include <gtest/gtest.h>

// A database of round numbers, so each composed value can be worked out by hand.
class ItemConstructorTest : public ItemTestBase {
protected:
    // The base is set up first, then the global database is loaded, and last the constructor gets
    // the manager it draws items from.
    void SetUp() override {
        ItemTestBase::SetUp();
        CItemDatabaseWriter writer;
        SItemMaterial& bronze = writer.AddMaterial("bronze", "metal", 10.0f, 1.5f);
        bronze.index = 0;
        bronze.weightFactor = 2.0f;
        bronze.chargeBonus = 5.0f;
        bronze.capacityBonus = 2;
        bronze.durabilityFactor = 3.0f;
        // Only the first damage kind has a factor other than 1, so a test can tell whether the
        // factor is picked by kind or applied to the whole array.
        bronze.protectionFactors = {2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        SItemMaterial& stone = writer.AddMaterial("stone", "rock", 1.0f, 1.0f);
        stone.index = 1;
        SWeaponPrototype& blade = writer.AddWeapon("blade", 0, "metal", 2.0f, 3.0f, 0);
        blade.price = 50.0f;
        blade.materialUnits = 3;
        blade.weight = 1.5f;
        blade.charge = 1.0f;
        blade.spellCapacity = 4;
        blade.durability = 10.0f;
        blade.range = 1.25f;
        SArmorPrototype& vest = writer.AddArmor("vest", 0, "metal", 4.0f);
        vest.mainProtection.scale = 0.5f;
        vest.sideProtection.scale = 0.25f;
        SQuickItemPrototype& tonic = writer.AddQuickItem("tonic", 0);
        tonic.price = 50.0f;
        tonic.materialUnits = 3;
        tonic.weight = 0.5f;
        tonic.charge = 2.0f;
        tonic.spellCapacity = 1;
        tonic.itemValue = 12;
        writer.AddQuickItem("scroll", SQuickItemPrototype::kScrollSubtype, "heal").price = 30.0f;
        writer.AddLoot("material", SLootPrototype::kMaterialLoot);
        GetItemDatabase().LoadFromBytes(writer.Build());
        constructor.SetManager(&items);
    }
    void TearDown() override {
        // Detached before the base tears down, so the constructor does not keep a pointer to the
        // manager beyond the test.
        constructor.SetManager(nullptr);
        ItemTestBase::TearDown();
    }
    // Runs one whole build in the order the constructor expects. A null material name becomes a
    // null material, not a failed lookup, and the result is nullptr when the parts don't fit
    // together.
    CItem* Build(ETypeID kind, const SItemPrototype* shape, const char* material, CSpell* spell = nullptr) {
        constructor.BeginCreateItem(kind);
        constructor.SetShape(shape);
        constructor.SetMaterial(material ? GetItemDatabase().FindMaterial(material) : nullptr);
        constructor.SetSpell(spell);
        return constructor.EndCreateItem();
    }
    // A reference to the global object, bound before SetUp runs; it still sees the loaded tables
    // because LoadFromBytes refills that same object.
    const CItemDatabase& db = GetItemDatabase();
};

// Some values are multiplied and others added. Damage is 2 x 1.5 = 3 with a spread of 3 x 1.5 =
// 4.5, weight 1.5 x 2 = 3 and condition 10 x 3 = 30; charge is 1 + 5 = 6 and spell capacity 4 + 2
// = 6. The range is taken over as it is.
TEST_F(ItemConstructorTest, AMaterialScalesTheShapesValues) {
    auto* weapon = dynamic_cast<CItemWeapon*>(Build(itemkind::kWeapon, db.FindWeapon("blade"), "bronze"));
    ASSERT_NE(weapon, nullptr);
    EXPECT_FLOAT_EQ(weapon->minDamage, 3.0f);
    EXPECT_FLOAT_EQ(weapon->damageSpread, 4.5f);
    EXPECT_FLOAT_EQ(weapon->price, 80.0f) << "50 and 3 units at 10";
    EXPECT_FLOAT_EQ(weapon->weight, 3.0f);
    EXPECT_FLOAT_EQ(weapon->charge, 6.0f);
    EXPECT_FLOAT_EQ(weapon->maxCharge, 6.0f);
    EXPECT_FLOAT_EQ(weapon->wear.condition, 30.0f);
    EXPECT_FLOAT_EQ(weapon->wear.maxCondition, 30.0f);
    EXPECT_EQ(weapon->spellCapacity, 6);
    EXPECT_FLOAT_EQ(weapon->range, 1.25f);
    EXPECT_FLOAT_EQ(weapon->rechargeRate, CItem::kBuiltRechargeRate);
    EXPECT_EQ(weapon->count, 1);
    EXPECT_EQ(weapon->GetRecordWord(), 0x00000000) << "weapon row 0, material index 0";
    // No reference is taken for the caller, who must add one to hold the item.
    EXPECT_EQ(weapon->refCount, 0) << "handed over unheld";

    CSpell* spell = spells.NewSpell();
    spell->price = 20.0f;
    CItem* charmed = Build(itemkind::kWeapon, db.FindWeapon("blade"), "bronze", spell);
    ASSERT_NE(charmed, nullptr);
    // The spell's price goes on top of the composed price: 80 + 20 = 100.
    EXPECT_FLOAT_EQ(charmed->price, 100.0f);
    EXPECT_EQ(charmed->GetSpell(), spell);
}

// The tonic asks for 3 material units, but with no material there is no unit price, so its price
// stays at 50.
TEST_F(ItemConstructorTest, WithoutMaterialTheShapesOwnValuesStay) {
    auto* tonic = dynamic_cast<CItemQuick*>(Build(itemkind::kQuickItem, db.FindQuickItem("tonic"), nullptr));
    ASSERT_NE(tonic, nullptr);
    EXPECT_FLOAT_EQ(tonic->price, 50.0f);
    EXPECT_FLOAT_EQ(tonic->weight, 0.5f);
    EXPECT_FLOAT_EQ(tonic->charge, 2.0f);
    EXPECT_EQ(tonic->spellCapacity, 1);
    EXPECT_EQ(tonic->itemValue, 12);
}

TEST_F(ItemConstructorTest, ArmourUsesTheKindsFactorAndTheScaleOfEachArray) {
    auto* vest = dynamic_cast<CItemArmor*>(Build(itemkind::kArmor, db.FindArmor("vest"), "bronze"));
    ASSERT_NE(vest, nullptr);
    EXPECT_FLOAT_EQ(vest->mainProtection[0], 4.0f) << "4 x factor 2 x scale 0.5";
    EXPECT_FLOAT_EQ(vest->sideProtection[0], 2.0f) << "4 x factor 2 x scale 0.25";
    // Damage kind 1 has the factor 1, so only the scale changes it: 4 x 1 x 0.5 = 2.
    EXPECT_FLOAT_EQ(vest->mainProtection[1], 2.0f);
}

// Stone is the second material, so an index of 1 cannot be mistaken for a default of 0.
TEST_F(ItemConstructorTest, MaterialLootTakesTheMaterialsIndex) {
    auto* loot = dynamic_cast<CItemLoot*>(Build(itemkind::kLoot, db.FindLoot("material"), "stone"));
    ASSERT_NE(loot, nullptr);
    EXPECT_EQ(loot->partIndex, 1);
    EXPECT_EQ(loot->GetMaterialPosition(), 1);
}

// A scroll makes its spell from its prototype's text, here "heal", and passes over the one set by
// the caller. That spell's price is not added either, so the price stays at the shape's 30.
TEST_F(ItemConstructorTest, AScrollKeepsItsOwnSpellAndItsComposedPrice) {
    CSpell* offered = spells.CreateSpell("firearrow");
    ASSERT_NE(offered, nullptr);
    CItem* scroll = Build(itemkind::kQuickItem, db.FindQuickItem("scroll"), nullptr, offered);
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->GetSpell(), nullptr);
    EXPECT_NE(scroll->GetSpell(), offered);
    EXPECT_EQ(scroll->GetSpell()->GetPrototype()->code, "heal");
    EXPECT_FLOAT_EQ(scroll->price, 30.0f);
}

TEST_F(ItemConstructorTest, AWeaponWithoutMaterialFailsAndForgetsTheSpell) {
    CSpell* spell = spells.NewSpell();
    constructor.BeginCreateItem(itemkind::kWeapon);
    // Taken while the build is still open, because after the failure the constructor no longer
    // gives access to the item.
    CItem* unfinished = constructor.GetItem();
    constructor.SetShape(db.FindWeapon("blade"));
    constructor.SetSpell(spell);
    float capacity = 0.0f;
    float charge = 0.0f;
    // A weapon has no spell limits until its material is known, since the material's bonuses are
    // part of them.
    EXPECT_FALSE(constructor.GetSpellLimits(capacity, charge));
    EXPECT_EQ(constructor.EndCreateItem(), nullptr);
    EXPECT_EQ(constructor.GetItem(), nullptr);
    EXPECT_EQ(constructor.GetSpell(), nullptr) << "a failed build must not keep the caller's spell";
    EXPECT_EQ(unfinished->GetKey(), -1) << "the unfinished item went back to its pool";
    EXPECT_EQ(spell->refCount, 0);
}

// A shape must come from the table of the kind named at the start: a quick item's record can't
// finish a weapon, and a missing shape fails as well.
TEST_F(ItemConstructorTest, ShapeOfAnotherTableFails) {
    EXPECT_EQ(Build(itemkind::kWeapon, db.FindQuickItem("tonic"), "bronze"), nullptr);
    EXPECT_EQ(Build(itemkind::kQuickItem, nullptr, nullptr), nullptr);
}

// The limits can be asked for in the middle of a build, before any spell is set: capacity 4 + 2
// and charge 1 + 5, the same sums a finished blade holds.
TEST_F(ItemConstructorTest, SpellLimitsAddTheMaterialsBonuses) {
    constructor.BeginCreateItem(itemkind::kWeapon);
    constructor.SetShape(db.FindWeapon("blade"));
    constructor.SetMaterial(db.FindMaterial("bronze"));
    float capacity = 0.0f;
    float charge = 0.0f;
    ASSERT_TRUE(constructor.GetSpellLimits(capacity, charge));
    EXPECT_EQ(capacity, 6.0f);
    EXPECT_EQ(charge, 6.0f);
    EXPECT_EQ(constructor.CancelCreateItem(), 1);
    EXPECT_EQ(constructor.GetItem(), nullptr);
}

TEST_F(ItemConstructorTest, ACountSetBeforeTheEndGoesIntoTheItem) {
    constructor.BeginCreateItem(itemkind::kLoot);
    constructor.SetShape(db.FindLoot("material"));
    constructor.SetMaterial(db.FindMaterial("stone"));
    constructor.SetCount(12);
    CItem* loot = constructor.EndCreateItem();
    ASSERT_NE(loot, nullptr);
    EXPECT_EQ(loot->count, 12);
    // The count falls back to 1 once the item is handed over, so the next build does not inherit
    // the 12.
    EXPECT_EQ(constructor.GetCount(), 1);
}

// Bonds between villagers: each villager's bond to its village's leader,
// the drift of friendships, rivalries and couples, friends turning into
// rivals and back, and couples separating under strain. The social step
// (social_runtime.h) runs these after it has settled the village politics.
//
// A bond's attraction is its `affection`, its warmth its `respect` and its
// tension its `rivalry` (see villager.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/world.h"

namespace vc::game {

// Hostile from grievance 0.7, Strained from 0.5, else Close from warmth
// 0.8, Warm from 0.56, else Neutral.
BondStatus bond_status_for(float grievance, float warmth);

// A friend becomes a rival at grievance 0.72, or at 0.7 with affinity 0.06
// or less; a rival becomes a friend at affinity 0.44 with grievance 0.38 or
// less; other kinds stay.
RelationKind peer_kind_after(RelationKind kind, float grievance, float affinity);

// The chance that a couple under `strain` separates this tick: 0 below
// 0.66, then strain - 0.58, at most 0.34.
float separation_chance(float strain);

// The villager's regard for another: from its first bond to `other_id`,
// 0.42 trust + 0.4 warmth - 0.32 grievance - 0.16 tension (not clamped);
// 0.2 x loyalty without a bond.
float bond_toward_score(const Villager &villager, std::uint64_t other_id);

// Every villager, dead ones included: LeaderSubject bonds to anyone but its
// village's leader go; a villager with a leader other than itself gets (or
// keeps) one bond to that leader, rewritten from its household's loyalty,
// grievance and security and the village's unrest.
void refresh_leader_bonds(GameWorld &world);

// Only on even, non-zero ticks: the peer bonds (partner, spouse, friend,
// rival) of every living villager drift with shared work and home, help and
// harm remembered, stress and unrest; friends and rivals may swap; couples
// under strain may separate (at most once per couple per tick, with a
// "family" event).
void drift_peer_bonds(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game

#pragma once

// CLightningManager: the lightning bolts of the client world. Least form
// until bolts are made: it holds nothing. Owned by the client world.

class CLightningManager {};

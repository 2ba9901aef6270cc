// Stand-in of the game objects the game logic (game/logic/) does not build
// yet: an item manager without items, which the scene graph driver makes
// and deletes, and the camera controller, which moves no
// camera. Main thread only.
#pragma once

class IItemMgr
{
public:
	virtual ~IItemMgr();

	// Removes all items.
	virtual void ClearAllItems() = 0;
	// The folder of the item properties; 0 when there is none.
	virtual int GetItemsFolder() = 0;
};

class CItemMgr : public IItemMgr
{
public:
	// The item manager, or null.
	static CItemMgr* m_pSingleton;
	// Makes the item manager unless there is one; deletes it.
	static void createSingleton();
	static void deleteSingleton();

	CItemMgr();
	~CItemMgr() override;

	void ClearAllItems() override;
	int GetItemsFolder() override;
};

// The camera controller of the game.
class CCameraSetup
{
public:
	// Moves the camera to the position.
	static void SetCampos(double x, double y, double z);
};

namespace engine::standins {

// The position SetCampos was given last (zeros before the first call).
void GetLastCampos(double out[3]);

}  // namespace engine::standins

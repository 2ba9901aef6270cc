// Stand-in of the physics library's universe, inside the engine library until
// the physics library is built: GetMCUniverse hands out one universe for the
// process, with four collision-sphere lists, a command target that passes
// every command on to the engine's own handling, and no worlds. The universe
// lives until the process ends. Main thread only.
#pragma once

#include <string>
#include <vector>

// The host's text output: the universe writes its messages to it.
class IMCOutput
{
public:
	virtual void Write(const char* text) = 0;

protected:
	~IMCOutput() = default;
};

// The host's debug renderer (the vector drawing system).
class IMCRenderer
{
public:
	virtual ~IMCRenderer();
};

class IMCCollisionSphereList
{
public:
	virtual void SetCreateMaxRadius(float radius) = 0;
	virtual float GetCreateMaxRadius() const = 0;
	// The universe passes the time on to each list.
	virtual void Update(unsigned timeMs) = 0;

protected:
	~IMCCollisionSphereList() = default;
};

// The object behind an interface. The universe's user data holds the debug
// renderer: store the IMCRenderer pointer itself (not the object that
// implements it), since the physics library reads it back as one.
class CMCObject
{
public:
	virtual void SetUserData(void* data) = 0;
	virtual void* GetUserData() const = 0;

protected:
	~CMCObject() = default;
};

// Interface id 1 of the universe: text commands.
class IMCCommandTarget
{
public:
	// On 0 the engine looks no further at the command; otherwise it handles
	// the command's words itself.
	virtual int ExecuteCommand(const char* text, int ignored) = 0;

protected:
	~IMCCommandTarget() = default;
};

class IMCUniverse
{
public:
	static constexpr int kCollisionSphereLists = 4;
	static constexpr int kCommandTargetId = 1;

	virtual CMCObject* GetObject() = 0;
	// kCommandTargetId gives the IMCCommandTarget, other ids null.
	virtual void* QueryInterface(int id) = 0;
	virtual void SetOutput(IMCOutput* output) = 0;
	// List 0 to 3, null for any other index.
	virtual IMCCollisionSphereList* GetCollisionSphereList(int index) = 0;
	// Stores the time and passes it to the four lists.
	virtual void SetCollisionSphereParam(unsigned long timeMs) = 0;
	// Destroys the worlds.
	virtual void Shutdown() = 0;

protected:
	~IMCUniverse() = default;
};

// The universe of the process; never null.
IMCUniverse* GetMCUniverse();

namespace engine::standins {

class CMCUniverse : public IMCUniverse, public CMCObject, public IMCCommandTarget
{
public:
	CMCObject* GetObject() override { return this; }
	void* QueryInterface(int id) override;
	void SetOutput(IMCOutput* output) override;
	IMCCollisionSphereList* GetCollisionSphereList(int index) override;
	void SetCollisionSphereParam(unsigned long timeMs) override;
	void Shutdown() override;

	void SetUserData(void* data) override;
	void* GetUserData() const override { return m_pUserData; }

	int ExecuteCommand(const char* text, int ignored) override;

	// What the stand-in was given, for tests.
	IMCOutput* GetOutput() const { return m_pOutput; }
	unsigned long GetCollisionSphereParam() const { return m_ulSphereTime; }
	const std::vector<std::string>& GetCommands() const { return m_Commands; }
	// The answer of ExecuteCommand (1 unless set).
	void SetCommandResult(int result) { m_iCommandResult = result; }
	// Back to the state of the first GetMCUniverse.
	void Reset();

private:
	class CSphereList : public IMCCollisionSphereList
	{
	public:
		void SetCreateMaxRadius(float radius) override;
		float GetCreateMaxRadius() const override { return m_fMaxRadius; }
		void Update(unsigned timeMs) override { m_uLastUpdate = timeMs; }

		float m_fMaxRadius = -1.0f;
		unsigned m_uLastUpdate = 0;
	};

	CSphereList m_Lists[kCollisionSphereLists];
	IMCOutput* m_pOutput = nullptr;
	void* m_pUserData = nullptr;
	unsigned long m_ulSphereTime = 0;
	int m_iCommandResult = 1;
	std::vector<std::string> m_Commands;
};

// The universe GetMCUniverse hands out.
CMCUniverse& MCUniverse();

}  // namespace engine::standins

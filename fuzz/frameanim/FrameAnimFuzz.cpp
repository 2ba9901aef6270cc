// Reads the input as the animation file of a small model (frames "Door",
// "Lamp", "Rotor" and "Flap" below the root), starts every animation it
// defines and plays 60 frames of 40 ms, then lets the instance go. Reading
// and playing must end (bounded ticks, nesting and times), and when the
// instance goes its animator must let go of every frame record.
#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Ticker.h"
#include "base/XMLParser.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimation.h"
#include "render/scene/FrameAnimator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Larger inputs are dropped before parsing, which bounds the work of each run.
constexpr size_t kMaxInput = 8192;
constexpr int kFrames = 60;

void Require(bool condition)
{
	if (!condition)
		abort();
}

// The frames of a model tree, as the loaded object gives them.
class CFakeFrames final : public IObjectInterfaceFrame
{
public:
	// Does not own the root: the fuzz entry point releases it.
	explicit CFakeFrames(CFrame* root) : m_pRoot(root) {}
	base::_SMatrix* GetMatrixPtr(const char* frame, int instance, base::EMatrixAccess access) override
	{
		// A null frame name stands for the root's own matrix.
		return frame ? m_pRoot->GetMatrixPtr(frame, instance, access) : m_pRoot->GetMatrixPtr(instance, access);
	}
	base::_SMatrix* GetCombinedMatrix(const char* frame, int instance) override
	{
		return m_pRoot->GetCombinedMatrix(frame, instance);
	}
	// A null or empty name gives the root.
	CFrame* GetFrame(const char* name) override { return name && name[0] ? m_pRoot->GetFrame(name) : m_pRoot; }
	CFrame* GetRootFrame() override { return m_pRoot; }
	CMinimalFrame* GetMinimalFrame() override { return nullptr; }
	void SetVisible(const char* frame, int instance, bool visible) override
	{
		if (frame)
			m_pRoot->SetVisible(frame, instance, visible);
	}
	bool SetupFrameTransformer(const char* frame, int instance, CFrameTransformer* transformer) override
	{
		return m_pRoot->SetupFrameTransformer(frame, instance, transformer);
	}
	IFrameAnimator* GetFrameAnimator(int instance) override { return m_pRoot->GetFrameAnimator(instance); }
	const char* GetObjectName() override { return "door"; }
	bool IsMinimalFrame() override { return false; }

private:
	CFrame* m_pRoot;
};

// One SFrameDesc is reused, and only its name is overwritten for each of the four children under
// "Root".
CFrame* MakeTree()
{
	SFrameDesc desc = {};
	base::CBrell3DMath::SetIdentityMatrix(desc.pivot);
	std::strcpy(desc.name, "Root");
	CFrame* root = new CFrame(&desc, nullptr, nullptr);
	for (const char* name : {"Door", "Lamp", "Rotor", "Flap"}) {
		std::strcpy(desc.name, name);
		root->AddChildFrame(&desc);
	}
	return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size > kMaxInput)
		return 0;
	static base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	const std::string text(reinterpret_cast<const char*>(data), size);
	base::CStdXMLParser parser;
	parser.SetXML(text.c_str());
	// A text the parser rejects ends the run before any frame is made, and the unique_ptr frees
	// the tree.
	std::unique_ptr<base::CStdXMLTreeNode> tree(parser.Parse());
	if (!tree)
		return 0;

	CFrame* root = MakeTree();
	CFakeFrames frames(root);
	const int instance = root->CreateInstance();
	// The first instance of a new tree must be 0, so the animator is looked up under that index.
	Require(instance == 0);
	auto* animator = static_cast<CFrameAnimator*>(frames.GetFrameAnimator(instance));
	Require(animator != nullptr);
	animator->SetIFrame(&frames);
	// The parsed XML is dispatched into the animator after SetIFrame, which gives it the frame
	// interface.
	tree->Dispatch(animator);
	for (uint32_t i = 0; i < animator->GetAnimationCount(); ++i) {
		CFrameAnimation* animation = animator->GetAnimation(i);
		// The period limits are checked before PrepareStart starts each animation.
		Require(animation->GetPeriod() <= kMaxAnimationSeconds);
		for (CSequenceItem* item = animation->GetFirstItem(); item; item = item->GetNext())
			Require(item->GetPeriod() == 0.0f || item->GetPeriod() >= kMinItemSeconds);
		animation->PrepareStart();
	}

	// The clock is ticked once at 1000 ms, then advanced 60 times by 40 ms, so it ends at 3400 ms.
	base::blGlobal.GameTime = 1000;
	CTickControl::Reset();
	CTickControl::Tick(base::blGlobal.GameTime);
	for (int frame = 0; frame < kFrames; ++frame) {
		base::blGlobal.GameTime += 40;
		CTickControl::Tick(base::blGlobal.GameTime);
		// Each frame animates the instance, selects it and then transforms the tree.
		root->Animate(instance);
		root->SelectInstance(instance);
		root->TransformFrame(nullptr);
	}
	// Deleting the instance must succeed and must leave no animator behind, after which the tree
	// is released.
	Require(root->DeleteInstance(instance));
	Require(root->GetFrameAnimator(instance) == nullptr);
	root->Release();
	return 0;
}

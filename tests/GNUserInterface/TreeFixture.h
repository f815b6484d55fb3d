#pragma once

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include <initializer_list>
#include <string>
#include <vector>

// One node of a small tree for outlines and browsers: a name and a list of
// children, which is null for a leaf and may be empty for a branch.
class TreeNode : public GNObject {
    GN_DECLARE_CLASS(TreeNode)
public:
    static TreeNode* leaf(const char* name)
    {
        TreeNode* node = TreeNode::create();
        node->name = name;
        return node;
    }
    static TreeNode* branch(const char* name, std::initializer_list<TreeNode*> children)
    {
        TreeNode* node = leaf(name);
        node->children = GNList::create();
        for (TreeNode* child : children)
            node->children->addObject(child);
        return node;
    }
    // The first node of that name, depth first, among the list's nodes.
    static TreeNode* find(GNList* nodes, const std::string& name)
    {
        for (int32_t i = 0; nodes && i < nodes->getCount(); ++i) {
            auto* node = static_cast<TreeNode*>(nodes->getObjectAtIndex(i));
            if (node->name == name)
                return node;
            if (TreeNode* found = find(node->children, name))
                return found;
        }
        return nullptr;
    }

    std::string name;
    GNRef<GNList> children;
};

GN_DEFINE_CLASS(TreeNode, GNObject) { }

// The names of the list's nodes, joined by spaces; "-" for a null list.
inline std::string namesOf(GNList* nodes)
{
    if (!nodes)
        return "-";
    std::string names;
    for (int32_t i = 0; i < nodes->getCount(); ++i) {
        auto* node = dynamic_cast<TreeNode*>(nodes->getObjectAtIndex(i));
        names += (i ? " " : "") + (node ? node->name : std::string("?"));
    }
    return names;
}
